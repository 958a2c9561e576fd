#pragma once
#include "engine/examination_job.h"
namespace tavrin {
// Where the recorder gets a job's content: block by block in order, then the digest.
class ContentFeed { public: virtual ~ContentFeed() = default; virtual Block* next(ExaminationJob& job) = 0; virtual void release(ExaminationJob& job, Block* block) = 0; virtual void finish(ExaminationJob& job) = 0; };
// The recording stage of the pipeline: called in walk order for every examined entry.
class ExaminationRecorder { public: virtual ~ExaminationRecorder() = default; virtual bool needsContent(const ExaminationJob& job) const = 0; virtual bool deflatesMembers() const = 0; virtual void record(ExaminationJob& job, ContentFeed& feed) = 0; };
}
