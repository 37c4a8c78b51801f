/*
 * Checks the readers that look for signs of packet offloading in an nft listing, an nvram value
 * and an OpenWrt firewall file.
 */
#include "router/offload_signs.h"

#include <gtest/gtest.h>

namespace {

TEST(OffloadSignsTest, FlowtablesInAnNftListing) {
  EXPECT_TRUE(
      nftListsFlowtable("table inet fw4 {\n\tflowtable ft {\n\t\thook ingress priority "
                        "filter\n\t\tdevices = { lan1, wan }\n\t}\n}\n"));
  EXPECT_FALSE(nftListsFlowtable(""));
  // The word stands only in a comment inside a chain, so a plain text search would wrongly match.
  EXPECT_FALSE(
      nftListsFlowtable("table inet vellumtap {\n\tchain forward {\n\t\t# flowtable "
                        "ft\n\t\tcounter name \"in.198.51.100.10\"\n\t}\n}\n"));
}

TEST(OffloadSignsTest, FirmwareEngineIsOnOnlyWhenNotDisabled) {
  EXPECT_TRUE(nvramCtfActive("0\n"));
  // Only a zero counts as on: an empty value, a bare newline and "01" do not.
  for (const char* value : {"", "1", "\n", "01"}) {
    EXPECT_FALSE(nvramCtfActive(value)) << value;
  }
}

TEST(OffloadSignsTest, OpenWrtDefaultsSwitchOffloadingOn) {
  EXPECT_TRUE(
      openWrtFlowOffloading("config defaults\n\toption syn_flood '1'\n\toption "
                            "flow_offloading '1'\n\nconfig zone\n\toption name 'lan'\n"));
  EXPECT_TRUE(openWrtFlowOffloading("config defaults\n\toption flow_offloading_hw \"1\"  # hw\n"));
  EXPECT_FALSE(openWrtFlowOffloading("config defaults\n\toption flow_offloading '0'\n"));
  // The same option counts only in the defaults section, not in a zone.
  EXPECT_FALSE(openWrtFlowOffloading("config zone\n\toption flow_offloading '1'\n"));
  EXPECT_FALSE(openWrtFlowOffloading(""));
}

}  // namespace
