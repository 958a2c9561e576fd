#pragma once
// Files another program holds open on a live Windows system (registry hives, event logs, mail
// stores), read through the raw NTFS volume instead of their own handle: the file's MFT entry
// from ifind, the size its entry records from istat, and its unnamed data stream from icat's
// standard output, which the caller reads as the file's content. The bytes are those on disk at
// the moment of reading; what the owning program still holds in memory is not among them.
// Nothing is written anywhere: no scratch file, and never one on the evidence volume.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/location/start_sector.h"
#include "engine/platform/file_access.h"

namespace tavrin {

// A file opened through its volume, or why it could not be.
struct VolumeOpen {
    std::unique_ptr<platform::ContentStream> stream;  // null when it could not be opened
    // The file's entry in its folder (its times), with the size its MFT entry records: the
    // folder's copy of the size may lag behind while a program holds the file.
    platform::FileStatus status;
    std::string failure;  // why it could not be, to follow "in use by another program; "
    // The part of the failure that holds for every file of the volume or run (no tools, no
    // administrator rights, not NTFS), to be said once; empty when it is the file's own.
    std::string sharedCause;
};

// Reads files another program holds; the run's reader asks it when a file's own open or read
// is refused for that reason.
class HeldFileReader {
  public:
    virtual ~HeldFileReader() = default;
    virtual VolumeOpen open(const std::string& path) = 0;
};

// Owned by one thread (the run's reader). Volumes are examined once each, on first need.
class VolumeFileReader : public HeldFileReader {
  public:
    // The tools and volume mapping of the settings; its driveLog is not used (fsstat's report
    // is read from its output).
    VolumeFileReader(StartSectorSettings settings, RunLog& log);
    ~VolumeFileReader() override;
    VolumeFileReader(const VolumeFileReader&) = delete;
    VolumeFileReader& operator=(const VolumeFileReader&) = delete;

    VolumeOpen open(const std::string& path) override;

  private:
    std::string sharedCause(const std::string& path);

    std::unique_ptr<Output> silent_;
    StartSectorResolver tools_;
};

}  // namespace tavrin
