#pragma once
// What a run's outputs do with one opened file, decided once by the reading stage and carried
// with the file's job to the recorder: the archive member it becomes, and the package's copy
// and entry.
#include <optional>
#include <string>

#include "engine/vics/file_class.h"

namespace tavrin {

struct FilePlan {
    std::optional<std::string> memberName;  // the archive member; none without an archive
    PackagePlan package;                    // the package copy and entry; none when not accepted

    // Whether the recorder writes the file's content (the member, the copy), not only its
    // digest.
    bool needsContent() const { return memberName.has_value() || package.accepted; }
};

}  // namespace tavrin
