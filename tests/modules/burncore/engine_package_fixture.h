// A stage's surroundings for the engine's package and configuration code: the eight modules
// loaded from beside the test program, a work folder and a package path in the emulated machine's
// root, a parameter block naming both, and one RSA-2048 test key per program.
#pragma once

#include "burn_modules.h"
#include "dorvat_para.h"

#include <engine_items.h>
#include <pkgtool_lib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class engine_package_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *root = getenv("COMPAT_ROOT");
    ASSERT_NE(root, nullptr);
    work = std::filesystem::path(root) / "work" / "0";
    std::filesystem::create_directories(work);
    package_path = (std::filesystem::path(root) / "firmware.pkg").string();
    para.hWnd = 0;
    strcpy(para.WorkDir, work.string().c_str());
    strcpy(para.PKGPath, package_path.c_str());
    ASSERT_EQ(burn_modules_load(&center), 0);
  }
  void TearDown() override { EXPECT_EQ(burn_modules_unload(&center), 0); }

  template <typename T>
  const T *module(const char *guid) {
    return static_cast<const T *>(find_interface(&center, guid));
  }

  // The package at package_path with these items, signed with the program's key when sign is set.
  void write_package(const std::vector<pkgtool::item_spec> &items, bool sign = false) {
    pkgtool::package_spec spec;
    spec.items = items;
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(spec, package_path, sign ? private_key() : std::string(), &error)) << error;
  }

  static const std::string &private_key() {
    static std::string pem;
    static pkgtool::bytes der;
    if (pem.empty()) {
      std::string error;
      EXPECT_TRUE(pkgtool::generate_key_pair(pem, der, &error)) << error;
    }
    return pem;
  }
  static const pkgtool::bytes &public_key() {
    static pkgtool::bytes der;
    if (der.empty()) {
      std::string error;
      EXPECT_TRUE(pkgtool::public_key_of(private_key(), der, &error)) << error;
    }
    return der;
  }

  std::string work_file(const std::string &name) const { return (work / name).string(); }

  interface_center center{};
  dorvat_thread_para para{};
  std::filesystem::path work;
  std::string package_path;
};
