// Package fixtures: built with the package tool's library and written under the test's own
// machine root.
#pragma once

#include <compat/compat.h>
#include <pkgtool_lib.h>

#include <gtest/gtest.h>

#include <string>

namespace package_test {

inline std::string test_file(const std::string &name) { return std::string(compat_root()) + "/" + name; }

// Builds the package and writes it; fails the test when the tool refuses it.
inline std::string write_package(const pkgtool::package_spec &spec, const std::string &name = "test.pkg") {
  pkgtool::bytes package;
  std::string error;
  EXPECT_TRUE(pkgtool::build_package(spec, package, &error)) << error;
  std::string path = test_file(name);
  EXPECT_TRUE(pkgtool::write_file(path, package));
  return path;
}

inline pkgtool::item_spec item(const std::string &name, pkgtool::bytes data, uint32_t param = 5) {
  pkgtool::item_spec spec;
  spec.name = name;
  spec.data = std::move(data);
  spec.param = param;
  return spec;
}

}  // namespace package_test
