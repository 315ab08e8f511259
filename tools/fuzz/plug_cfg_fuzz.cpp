// libFuzzer target of the burn engine's plug configuration reader: every input is written to a
// file and read as "plug_cfg" through the JSON configuration module's code, compiled in.
#include "plug_cfg.h"
#include "engine_fuzz_center.h"

#include <cfgjson_internal.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const cfgjson_if json = {OpenConfig,     CloseConfig,  GetSectionCount, GetSectionKeyCount,
                                  GetSectionName, GetKeyNumber, GetKeyString};
  static const rotcodec_if codec{};
  static interface_center center;
  static const bool filled = [] {
    engine_fuzz::add_row(&center, CFGJSON_GUID, &json);
    return true;
  }();
  (void)filled;

  fuzz_scratch::write(data, size);
  plug_para_t plug;
  if (Get_Plug_Cfg(&center, &codec, &plug, fuzz_scratch::path()) == 0) dump_plug_para(&plug);
  return 0;
}
