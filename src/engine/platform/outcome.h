#pragma once
// How a call to the system ended: done, or failed with the system's reason. It is the one
// answer of every free function of the platform layer that can fail; the objects that hold a
// file or a handle (EvidenceFile, OutputFile, FileStream) answer with a bool and keep the reason
// in their own failure(). Either way a caller tests the answer as a bool and reads why from
// failure().
#include <string>
#include <utility>

namespace tavrin::platform {

class [[nodiscard]] Outcome {
  public:
    // Done.
    Outcome() = default;
    // Failed, for the reason given (never empty: a failure always says something).
    static Outcome failed(std::string reason) {
        Outcome outcome;
        outcome.failed_ = true;
        outcome.failure_ = reason.empty() ? std::string("unknown failure") : std::move(reason);
        return outcome;
    }

    explicit operator bool() const { return !failed_; }
    // The system's reason; empty when done.
    const std::string& failure() const { return failure_; }

  private:
    bool failed_ = false;
    std::string failure_;
};

}  // namespace tavrin::platform
