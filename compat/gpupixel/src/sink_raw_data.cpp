#include "gpupixel/sink_raw_data.h"

#include "fail_switch.h"

namespace gpupixel {

std::shared_ptr<SinkRawData> SinkRawData::Create() {
  if (FailRequested("SinkRawData::Create")) return nullptr;
  return std::make_shared<SinkRawData>();
}

void SinkRawData::Consume(const std::shared_ptr<const RgbaImage> &picture) { picture_ = picture; }

const unsigned char *SinkRawData::GetRgbaBuffer() const {
  if (FailRequested("SinkRawData::GetRgbaBuffer")) return nullptr;
  if (!picture_ || picture_->Empty()) return nullptr;
  return picture_->pixels.data();
}

int SinkRawData::GetWidth() const { return picture_ ? picture_->width : 0; }
int SinkRawData::GetHeight() const { return picture_ ? picture_->height : 0; }

}  // namespace gpupixel
