#include "platform/container_id.h"

#include <gtest/gtest.h>

namespace {

// Expected identifiers were computed independently (Python's uuid.uuid5 with
// NAMESPACE_URL over the normalised URI).
TEST(ContainerId, FromDeviceUri) {
  // The first four rows share one identifier: the case of the scheme, an interface parameter and a
  // manufacturer name repeated before the model make no difference. Without the serial number the
  // identifier changes. Another scheme, or a missing make or model, gives none.
  struct Case {
    const char* uri;
    const char* expected;  // nullptr: no identifier
  } cases[] = {
      {"usb://NORV/PLM730K?serial=PLM0001", "{a078488a-144c-53e5-af6b-0f7fb656a62c}"},
      {"USB://NORV/PLM730K?serial=PLM0001&interface=1", "{a078488a-144c-53e5-af6b-0f7fb656a62c}"},
      {"usb://NORV/PLM730K?interface=0&serial=PLM0001", "{a078488a-144c-53e5-af6b-0f7fb656a62c}"},
      {"usb://NORV/NORV%20PLM730K?serial=PLM0001", "{a078488a-144c-53e5-af6b-0f7fb656a62c}"},
      {"usb://NORV/PLM730K", "{a78d0c34-3273-5cb2-9954-f54b118f968a}"},
      {"usb://My Make/Model%2fX?serial=A%20B", "{fc6cbb06-26a8-58e6-9ff7-760040408e20}"},
      {"ipp://host/printers/x", nullptr},
      {"socket://10.0.0.1:9100", nullptr},
      {"usb://NORV", nullptr},
      {"usb:///PLM730K", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto id = platform::ContainerIdFromDeviceUri(c.uri);
    if (c.expected == nullptr) {
      EXPECT_FALSE(id.has_value());
    } else {
      ASSERT_TRUE(id.has_value());
      EXPECT_EQ(*id, c.expected);
    }
  }
}

TEST(ContainerId, DeviceSideMatchesQueueSide) {
  const std::string device_id = "MFG:NORV;MDL:PLM730K;CLS:PRINTER;";
  EXPECT_EQ(platform::DeviceIdField(device_id, "MFG"), "NORV");
  // Key names match in long or short form and in either case, so "mdl" finds MODEL. An absent key
  // gives an empty string.
  EXPECT_EQ(platform::DeviceIdField("MANUFACTURER: NORV ;MODEL:PLM730K", "mdl"), "PLM730K");
  EXPECT_EQ(platform::DeviceIdField(device_id, "CMD"), "");
  EXPECT_EQ(platform::ContainerIdFromDevice(platform::DeviceIdField(device_id, "MFG"),
                                            platform::DeviceIdField(device_id, "MDL"), "PLM0001"),
            *platform::ContainerIdFromDeviceUri("usb://NORV/PLM730K?serial=PLM0001"));
}

// The queue's URI carries the device's parts encoded as CUPS's usb backend
// encodes them (its own URI must equal the queue's), and both sides decode
// exactly once: a serial with "%" keeps it, and names another device than
// the serial it would spell decoded twice.
TEST(ContainerId, QueueUriAsCupsWritesIt) {
  struct Case {
    const char* make;
    const char* model;
    const char* serial;
    const char* uri;
  } cases[] = {
      {"NORV", "PLM730K", "PLM0001", "usb://NORV/PLM730K?serial=PLM0001"},
      {"NORV", "PLM730K", "AB%41", "usb://NORV/PLM730K?serial=AB%2541"},
      {"NORV", "PLM730K", "100%", "usb://NORV/PLM730K?serial=100%25"},
      {"NORV", "PLM730K", "A B", "usb://NORV/PLM730K?serial=A%20B"},
      {"NORV", "PLM730K", "x/y:z+~", "usb://NORV/PLM730K?serial=x/y:z+~"},
      {"NORV", "PLM730K", "caf\xC3\xA9", "usb://NORV/PLM730K?serial=caf%C3%A9"},
      {"NO RV:1", "PLM 730K", "", "usb://NO%20RV%3A1/PLM%20730K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    const std::string uri = platform::CupsUsbUri(c.make, c.model, c.serial);
    EXPECT_EQ(uri, c.uri);
    auto parts = platform::ParseUsbUri(uri);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->serial, c.serial);
    EXPECT_EQ(platform::ContainerIdFromDeviceUri(uri),
              platform::ContainerIdFromDevice(c.make, c.model, c.serial));
  }
  EXPECT_NE(platform::ContainerIdFromDevice("NORV", "PLM730K", "AB%41"),
            platform::ContainerIdFromDevice("NORV", "PLM730K", "ABA"));
}

}  // namespace
