#pragma once

// The names of an audio job whose bit-rate label follows its file (see
// audio_label.h): the name a finished file is published under, and the
// file already in the target folder that a second run of the job would
// only find there, learnt before the transfer.

#include <string>
#include <vector>

#include "download/download_job.h"

namespace kavrin {

// The name (with extension) the staged file is published under where the
// tool kept the source's stream, so that its label is the file's own rate;
// empty where the staged file keeps its own name (the stream was encoded at
// the requested rate, or the label does not follow the file).
std::string trueAudioPublishName(const DownloadJob& job, const std::string& stagedPath);

// A file in the target folder with the job's name under another label that
// is the one this job would publish: its source's stream is kept, and the
// label is its declared rate or the file's own. The tool is asked for the
// chosen format (without downloading) only where such a file is there.
// Empty when there is none or it cannot be learnt so.
std::string presentOutputUnderKeptAudioLabel(const DownloadJob& job, const std::vector<std::string>& jobArgs,
                                             const std::vector<std::string>& env);

}  // namespace kavrin
