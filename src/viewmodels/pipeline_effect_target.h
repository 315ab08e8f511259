// The effect target of a running video pipeline: forwards each effect operation to it. Used on
// the pipeline's thread only, while the pipeline exists.
#pragma once

#include <memory>

#include "viewmodels/effect_target_i.h"

namespace core::av {
class video_pipeline;
}

namespace viewmodels {

// Null for a null pipeline.
std::shared_ptr<effect_target_i> make_pipeline_effect_target(core::av::video_pipeline *pipeline);

}  // namespace viewmodels
