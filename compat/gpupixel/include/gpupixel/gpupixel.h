// The effects library: chains of sources, filters and sinks over RGBA pictures, the face
// detector and the portrait segmenter.
//
// Every entry point can be made to fail on request, for tests of its callers: the environment
// variable GPUPIXEL_FAIL holds a comma-separated list of names such as "FaceDetector::Create",
// "FaceDetector::IsReady", "FaceDetector::DetectAll", "<Filter class>::Create",
// "<Filter class>::Render", "SourceImage::CreateFromBuffer", "SinkRawData::Create",
// "SinkRawData::GetRgbaBuffer", "VNNPortraitSegmenter::Init", "VNNPortraitSegmenter::Apply".
#pragma once

#include "gpupixel/background_blur_filter.h"
#include "gpupixel/background_replace_filter.h"
#include "gpupixel/beauty_face_filter.h"
#include "gpupixel/face_detector.h"
#include "gpupixel/face_landmarks.h"
#include "gpupixel/face_makeup_filter.h"
#include "gpupixel/face_reshape_filter.h"
#include "gpupixel/filter.h"
#include "gpupixel/gpupixel_context.h"
#include "gpupixel/resource_layout.h"
#include "gpupixel/sink.h"
#include "gpupixel/sink_raw_data.h"
#include "gpupixel/source.h"
#include "gpupixel/source_image.h"
#include "gpupixel/vnn_portrait_segmenter.h"
