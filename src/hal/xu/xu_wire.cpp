#include "hal/xu/xu_wire.h"

#include <array>

namespace hal::xu {

namespace {

// The firmware's own spelling, "Framin" included.
constexpr std::array<feature_record_s, 7> features = {{
    {1, "AI_ON", "AI_OFF", true},
    {2, "Auto_Framin_ON", "Auto_Framin_OFF", false},
    {3, "Face_ID_tracking_ON", "Face_ID_tracking_OFF", false},
    {4, "White_Board_ON", "White_Board_OFF", false},
    {5, "Face_AE_ON", "Face_AE_OFF", false},
    {6, "Beauty_ON", "Beauty_OFF", false},
    {7, "HDR_ON", "HDR_OFF", false},
}};

struct client_command_s {
  const char *word;
  int min;  // parameter range; a word without a parameter has min > max
  int max;
};

constexpr std::array<client_command_s, 11> client_commands = {{
    {"flip", 0, 1},
    {"mirror", 0, 1},
    {"mute", 0, 1},
    {"default", 1, 0},
    {"sleep", 0, 1},
    {"up start", 1, 1000},
    {"down start", 1, 1000},
    {"left start", 1, 1000},
    {"right start", 1, 1000},
    {"stop", 1, 0},
    {"desktop", 0, 1},
}};

}  // namespace

const feature_record_s *feature_record(xu_feature_id_e feature) {
  const int index = static_cast<int>(feature);
  if (index < 0 || index >= static_cast<int>(features.size())) return nullptr;
  return &features[static_cast<std::size_t>(index)];
}

QByteArray feature_command(const feature_record_s &record, bool on) {
  return QByteArray(on ? record.on_text : record.off_text);
}

QByteArray portrait_screen_command(portrait_screen_mode_e mode) {
  switch (mode) {
    case portrait_screen_mode_e::portrait_1: return QByteArrayLiteral("Portrait_Screen_1");
    case portrait_screen_mode_e::portrait_2: return QByteArrayLiteral("Portrait_Screen_2");
    default: return QByteArrayLiteral("Portrait_Screen_0");
  }
}

bool is_follow_mode(follow_mode_e mode) {
  switch (static_cast<int>(mode)) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 8:
    case 16: return true;
    default: return false;
  }
}

QByteArray client_settings_command(client_settings_mode_e mode, int param) {
  const int index = static_cast<int>(mode);
  if (index < 0 || index >= static_cast<int>(client_commands.size())) return {};
  const client_command_s &command = client_commands[static_cast<std::size_t>(index)];
  if (command.min > command.max) return QByteArray(command.word);
  if (param < command.min || param > command.max) return {};
  return QByteArray(command.word) + ' ' + QByteArray::number(param);
}

}  // namespace hal::xu
