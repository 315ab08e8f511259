// libFuzzer target of the burn engine's parameter configuration reader: every input is written to
// a file and read as "param_cfg" through the parameter-record module's code, compiled in, section
// by section into the engine's cfg_para_t, then the partition defaults of every storage type.
#include "data_items.h"
#include "param_cfg.h"
#include "engine_fuzz_center.h"
#include "pkg_access.h"
#include "storage_types.h"
#include "sys_para.h"

#include <cfgjson_if.h>
#include <parmjson_internal.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const param_if param = {ParamParserToFile, ParamParserToBuffer, GetParamByName};
  static interface_center center;
  static dorvat_thread_para para;
  static const bool filled = [] {
    engine_fuzz::add_row(&center, PARMJSON_GUID, &param);
    // The converter loads cfgjson.dll for every file; one load held for the whole run makes
    // those loads cheap.
    static interface_entry held{};
    if (load_plugin(&held, CFGJSON_DLL, CFGJSON_GUID) == nullptr) std::abort();
    // get_mbr_para reads "param_cfg" from the work folder: the scratch file's folder and name.
    std::string path = fuzz_scratch::path();
    std::string dir = path.substr(0, path.rfind('/'));
    std::strcpy(para.WorkDir, dir.c_str());
    return true;
  }();
  (void)filled;

  fuzz_scratch::write(data, size);
  cfg_para_t cfg{};
  int length = 0;
  const char *path = fuzz_scratch::path();
  GetParamByName(&para, &center, "OPT", &cfg.opera_para, sizeof cfg.opera_para, &length, path);
  GetParamByName(&para, &center, "DRAM", &cfg.dram_para, sizeof cfg.dram_para + sizeof cfg.cpu_para, &length, path);
  GetParamByName(&para, &center, "CPU", &cfg.cpu_para, sizeof cfg.cpu_para, &length, path);
  GetParamByName(&para, &center, "SYS", &cfg.sys_para, sizeof cfg.sys_para, &length, path);
  GetParamByName(&para, &center, "NO_SUCH", &cfg.sys_para, sizeof cfg.sys_para, &length, path);

  // The same file as the work folder's "param_cfg", for the partition defaults.
  char work_path[MAX_PATH];
  if (pkg_item_path(para.WorkDir, PARAM_CFG_ITEM, work_path) == 0) {
    FILE *file = std::fopen(work_path, "wb");
    if (file) {
      if (size) std::fwrite(data, 1, size, file);
      std::fclose(file);
      data_item_list *list = data_item_init();
      if (list && data_item_attach(&para, list) == 0 && data_item_add(list, DATA_ITEM_CFG, sizeof(cfg_para_t))) {
        for (uint32_t type = 0; type < 9; ++type) {
          mbr_para_t *row = nullptr;
          if (get_mbr_para(&para, &center, type, &row) == 0 && row->word[9] == 0xFFFFFFFFu) length = 1;
        }
      }
      data_item_uninit(data_item_detach(&para));
      std::remove(work_path);
    }
  }
  return 0;
}
