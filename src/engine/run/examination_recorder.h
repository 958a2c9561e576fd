#pragma once
// The recording stage of the collection pipeline, as the pipeline sees it: whatever records the
// examinations (the collection's scraper, an audit) gets each examined entry in walk order with
// a feed of its content.
#include "engine/run/examination_job.h"

namespace tavrin {

// Where the recorder gets a job's content: block by block in order, then the digest.
class ContentFeed {
  public:
    virtual ~ContentFeed() = default;
    // The next block of the job, digested; null at the end of the content (or after a read
    // failure, which the job then carries, or when the job was dropped).
    virtual Block* next(ExaminationJob& job) = 0;
    // The recorder is done with a block it was given.
    virtual void release(ExaminationJob& job, Block* block) = 0;
    // Waits until the job's digest is complete (every block given out and released first).
    virtual void finish(ExaminationJob& job) = 0;
};

// The recording stage of the pipeline: called in walk order for every examined entry.
class ExaminationRecorder {
  public:
    virtual ~ExaminationRecorder() = default;
    // Decides, on the reading stage, what the recorder will do with an opened file (job.plan);
    // true when it needs the file's content, not only its digest. Called for job after job
    // while earlier ones are recorded, so it may only read what the run does not change.
    virtual bool planFile(ExaminationJob& job) const = 0;
    // Whether the digest stage also deflates each block (for ZIP members).
    virtual bool deflatesMembers() const = 0;
    virtual void record(ExaminationJob& job, ContentFeed& feed) = 0;
};

}  // namespace tavrin
