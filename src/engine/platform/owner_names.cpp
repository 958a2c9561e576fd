/*
 * Answers user and group ids from two maps, asking the system only on the first request for an id.
 * A failed lookup is stored as well, as an empty name, and is not retried. The references handed
 * out outlive later insertions, since unordered_map keeps its elements in place on a rehash.
 */
#include "engine/platform/owner_names.h"

#if !defined(_WIN32)
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include <vector>

namespace tavrin {

namespace {

#if defined(_WIN32)
std::string lookUpUser(std::uint32_t) {
    return {};
}
std::string lookUpGroup(std::uint32_t) {
    return {};
}
#else
std::size_t bufferSize(int which) {
    const long size = sysconf(which);
    return size > 0 ? static_cast<std::size_t>(size) : 16384;
}

std::string lookUpUser(std::uint32_t uid) {
    std::vector<char> buffer(bufferSize(_SC_GETPW_R_SIZE_MAX));
    passwd entry{};
    passwd* found = nullptr;
    // An unknown id gives 0 with found left null, an error such as ERANGE a non-zero code.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    // pw_name points into buffer, so the name is copied out before that is freed.
    return found->pw_name;
}

std::string lookUpGroup(std::uint32_t gid) {
    std::vector<char> buffer(bufferSize(_SC_GETGR_R_SIZE_MAX));
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    return found->gr_name;
}
#endif

}  // namespace

const std::string& OwnerNames::user(std::uint32_t uid) {
    auto it = users_.find(uid);
    if (it == users_.end()) {
        it = users_.emplace(uid, lookUpUser(uid)).first;
    }
    return it->second;
}

const std::string& OwnerNames::group(std::uint32_t gid) {
    auto it = groups_.find(gid);
    if (it == groups_.end()) {
        it = groups_.emplace(gid, lookUpGroup(gid)).first;
    }
    return it->second;
}

}  // namespace tavrin
