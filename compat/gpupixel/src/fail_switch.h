// Failure on request: an entry point named in the environment variable GPUPIXEL_FAIL
// (comma-separated, e.g. "FaceDetector::Create,LipstickFilter::Render") fails as if its work
// could not be done. Read at every call, so a test can change it between calls.
#pragma once

namespace gpupixel {

bool FailRequested(const char *entry);

}  // namespace gpupixel
