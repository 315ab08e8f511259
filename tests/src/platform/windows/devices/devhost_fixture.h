// A device host process serving a scenario under the test's root: the shipped sample, or a
// scenario the test writes.
#pragma once

#include "devhost/host_process.h"

#include <child_process.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform_devices_test {

class devhost_fixture : public testing::Test {
 protected:
  void serve(const std::string &scenario_file) {
    std::string error;
    ASSERT_TRUE(host_.start(test_support::program_folder(), scenario_file, error)) << error;
  }

  void serve_text(const std::string &json) {
    std::string file = std::string(getenv("COMPAT_ROOT")) + "/scenario.json";
    FILE *out = fopen(file.c_str(), "w");
    ASSERT_TRUE(out);
    fputs(json.c_str(), out);
    fclose(out);
    serve(file);
  }

  devhost::host_process host_;
};

}  // namespace platform_devices_test
