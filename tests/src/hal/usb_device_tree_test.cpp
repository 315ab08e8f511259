// From a device interface path to the camera's USB device node.
#include <gtest/gtest.h>

#include <map>

#include "platform/usb/usb_device_tree.h"

namespace {

TEST(instance_id_of_path, strips_prefix_and_interface_class_and_uses_backslashes) {
  struct row_s {
    const char *path;
    const char *id;
  };
  const row_s rows[] = {
      {"\\\\?\\usb#vid_7a51&pid_b717&mi_00#6&2a1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"
       "\\global",
       "usb\\vid_7a51&pid_b717&mi_00\\6&2a1&0&0000"},
      {"usb#vid_7a51&pid_b717&mi_00#6&2a1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
       "usb\\vid_7a51&pid_b717&mi_00\\6&2a1&0&0000"},
      {"  \\\\?\\USB#VID_7A51&PID_B717#5&1#{6994ad05-93ef-11d0-a3cc-00a0c9223196}  ", "USB\\VID_7A51&PID_B717\\5&1"},
      {"\\\\?\\root#image#0000{65e8773d-8f56-11d0-a3b9-00a0c9223196}", "root\\image\\0000"},
      {"{65e8773d-8f56-11d0-a3b9-00a0c9223196}#x", "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\x"},
      {"usb#vid_7a51&pid_b717#5&1", "usb\\vid_7a51&pid_b717\\5&1"},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(platform::instance_id_of_path(QString::fromLatin1(row.path)), QString::fromLatin1(row.id)) << row.path;
  }
}

// A chain of device nodes: node n's parent is n + 1; only `usb_node` is of class "USB".
struct device_chain_s {
  std::uint32_t usb_node = 0;
  std::uint32_t last_node = 1000;  // has no parent
  const char *usb_class = "USB";
  int class_reads = 0;

  platform::device_class_reader classes() {
    return [this](std::uint32_t node) -> std::optional<QString> {
      ++class_reads;
      if (node == usb_node) return QString::fromLatin1(usb_class);
      if (node % 3 == 0) return std::nullopt;  // some nodes cannot be read at all
      return QStringLiteral("Image");
    };
  }
  platform::device_parent_reader parents() {
    return [this](std::uint32_t node) -> std::optional<std::uint32_t> {
      if (node >= last_node) return std::nullopt;
      return node + 1;
    };
  }
};

TEST(find_usb_device_node, walks_up_at_most_31_levels) {
  device_chain_s near;
  near.usb_node = 102;
  EXPECT_EQ(platform::find_usb_device_node(100, near.classes(), near.parents()), 102u);

  device_chain_s itself;
  itself.usb_node = 100;
  itself.usb_class = "usb";
  EXPECT_EQ(platform::find_usb_device_node(100, itself.classes(), itself.parents()), 100u);

  device_chain_s deepest;
  deepest.usb_node = 131;
  EXPECT_EQ(platform::find_usb_device_node(100, deepest.classes(), deepest.parents()), 131u);

  device_chain_s too_deep;
  too_deep.usb_node = 132;
  EXPECT_EQ(platform::find_usb_device_node(100, too_deep.classes(), too_deep.parents()), 0u);
  EXPECT_EQ(too_deep.class_reads, 32);
}

TEST(find_usb_device_node, a_missing_parent_ends_the_search) {
  device_chain_s chain;
  chain.usb_node = 110;
  chain.last_node = 105;
  EXPECT_EQ(platform::find_usb_device_node(100, chain.classes(), chain.parents()), 0u);
  EXPECT_EQ(chain.class_reads, 6);
}

}  // namespace
