#pragma once
// Owner and group names of numeric ids, as the system's user database has them, for the TAR
// member headers. Empty where the system keeps no such names (windows) or does not know the id.
// Each id is looked up once; one object serves one run on one thread.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace tavrin {

class OwnerNames {
  public:
    const std::string& user(std::uint32_t uid);
    const std::string& group(std::uint32_t gid);

  private:
    std::unordered_map<std::uint32_t, std::string> users_;
    std::unordered_map<std::uint32_t, std::string> groups_;
};

}  // namespace tavrin
