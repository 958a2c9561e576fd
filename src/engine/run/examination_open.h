#pragma once
// The reader's first step for every walked entry: what it is, and the open of a regular file.
#include "engine/location/volume_file_reader.h"
#include "engine/platform/file_access.h"
#include "engine/run/examination_job.h"

namespace tavrin {

// The reader's part: opens the job's file (classifying what is not a regular file without
// logging anything: the recorder logs in walk order). True when the file is open. With a
// volume reader, a file another program holds is opened through its volume.
bool openExamination(ExaminationJob& job, platform::EvidenceFile& file,
                     HeldFileReader* heldFiles = nullptr);

}  // namespace tavrin
