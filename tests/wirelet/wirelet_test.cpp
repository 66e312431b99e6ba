// libWirelet through dlopen and the real libusb, against the virtual printer
// under umockdev.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator/usb_printer.h"
#include "platform/container_id.h"
#include "tests/wirelet/wirelet_fixture.h"
#include "wirelet/probe.h"

namespace {

using namespace wirelet_test;
using Clock = std::chrono::steady_clock;

const std::string kIdentification = "MFG:NORV;MDL:PLM730K;CLS:PRINTER;";

std::string ContainerOf(const emulator::UsbOptions& options) {
  return platform::ContainerIdFromDevice("NORV", "PLM730K", options.serial);
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// After a failed open nothing may be left: no transfers, no lock to close.
void ExpectNothingOpen() {
  std::uint8_t byte = 0x5A;
  EXPECT_EQ(Lib().send(&byte, 1), -1);
  EXPECT_EQ(Lib().recv(&byte, 1, 3000), -1);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(Lib().close(), 0);
}

// Reads like the tool does: up to five reads until one brings bytes.
std::vector<std::uint8_t> ReadReply(std::uint32_t size = 1024) {
  std::vector<std::uint8_t> buffer(size);
  for (int i = 0; i < 5; ++i) {
    std::int32_t got = Lib().recv(buffer.data(), size, 3000);
    if (got > 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (got < 0) break;
  }
  return {};
}

// Printers that offer their printer interface or identification otherwise
// than the plain one, for the open and the listing alike.
struct Shapes {
  emulator::UsbOptions second_form_only;
  emulator::UsbOptions standard_form_only;
  emulator::UsbOptions never_answers;
  emulator::UsbOptions not_a_printer;
  emulator::UsbOptions beside_other_interface;
  emulator::UsbOptions no_make;  // the USB manufacturer string stands in

  Shapes() {
    second_form_only.interface_number = 1;
    second_form_only.id_mode = emulator::IdMode::kInterfaceOnly;
    standard_form_only.interface_number = 1;
    standard_form_only.id_mode = emulator::IdMode::kStandardOnly;
    never_answers.id_mode = emulator::IdMode::kNever;
    not_a_printer.printer_class = false;
    beside_other_interface.extra_interface = true;
    beside_other_interface.interface_number = 1;
    no_make.device_id = "MDL:PLM730K;CLS:PRINTER;";
  }
};

// ---------------------------------------------------------------------------
// Discovery and open

TEST(WireletOpen, ResultCodes) {
  enum class Name { kOwn, kOwnUpper, kOther, kNull, kEmpty, kLiteral };
  struct Case {
    const char* name;
    bool printer_present;
    emulator::UsbOptions options;
    std::optional<std::string> ini;  // nullopt: no ini file
    Name container;
    std::int32_t expected;
  };
  const Shapes shapes;
  const emulator::UsbOptions& second_form_only = shapes.second_form_only;
  const emulator::UsbOptions& standard_form_only = shapes.standard_form_only;
  const emulator::UsbOptions& never_answers = shapes.never_answers;
  const emulator::UsbOptions& not_a_printer = shapes.not_a_printer;
  const emulator::UsbOptions& beside_other_interface = shapes.beside_other_interface;
  const emulator::UsbOptions& no_make = shapes.no_make;
  emulator::UsbOptions plain;
  emulator::UsbOptions worked_example;
  worked_example.serial = "PLM0001";
  emulator::UsbOptions other_text;
  other_text.device_id = "MFG:NORV;MDL:PLM730K;CLS:PRINTER;CMD:NPL;";
  // The text ends at its first zero byte.
  emulator::UsbOptions zero_inside;
  zero_inside.device_id = kIdentification + std::string("\0CMD:NPL;", 9);
  // As long as the 255-byte reply allows (two length bytes and 253).
  emulator::UsbOptions longest;
  longest.device_id = kIdentification + "DES:" + std::string(253 - 4 - kIdentification.size(), 'x');

  // Make or model missing from the identification: the USB manufacturer or
  // product string names it in the container identifier.
  emulator::UsbOptions no_model;
  no_model.device_id = "MFG:NORV;CLS:PRINTER;";

  const std::string listed = IniListing(kIdentification);
  const Case cases[] = {
      {"no device", false, plain, listed, Name::kOwn, -1},
      {"no device, any container", false, plain, listed, Name::kNull, -1},
      {"no printer-class interface", true, not_a_printer, listed, Name::kNull, -1},
      {"other container", true, plain, listed, Name::kOther, -2},
      {"no identification answer", true, never_answers, listed, Name::kOwn, -2},
      {"no identification answer, any container", true, never_answers, listed, Name::kNull, -2},
      {"identification not listed", true, plain, IniListing("MFG:NORV;MDL:PLM720K;"), Name::kOwn,
       -3},
      {"listed in other letter case", true, plain, IniListing(Lower(kIdentification)), Name::kOwn,
       -3},
      {"listed text with more fields", true, other_text, listed, Name::kOwn, -3},
      {"no ini file", true, plain, std::nullopt, Name::kOwn, -3},
      {"empty ini file", true, plain, "", Name::kNull, -3},
      {"own container", true, plain, listed, Name::kOwn, 0},
      {"listed under device010 only", true, plain, IniListing(kIdentification, 10), Name::kOwn, 0},
      {"listed in quotes", true, plain, IniListing("\"" + kIdentification + "\""), Name::kOwn, 0},
      {"container in upper case", true, plain, listed, Name::kOwnUpper, 0},
      {"worked example container", true, worked_example, listed, Name::kLiteral, 0},
      {"null container takes the first", true, plain, listed, Name::kNull, 0},
      {"empty container takes the first", true, plain, listed, Name::kEmpty, 0},
      {"answers the second form only", true, second_form_only, listed, Name::kOwn, 0},
      {"answers the standard form only", true, standard_form_only, listed, Name::kOwn, 0},
      {"printer interface beside another", true, beside_other_interface, listed, Name::kOwn, 0},
      {"text ends at a zero byte", true, zero_inside, listed, Name::kOwn, 0},
      {"longest text", true, longest, IniListing(longest.device_id), Name::kOwn, 0},
      {"make from the USB string", true, no_make, IniListing(no_make.device_id), Name::kOwn, 0},
      {"model from the USB string", true, no_model, IniListing(no_model.device_id), Name::kOwn, 0},
      {"other container, make from the USB string", true, no_make, IniListing(no_make.device_id),
       Name::kOther, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ini) {
      WriteIni(*c.ini);
    } else {
      RemoveIni();
    }
    std::string container;
    switch (c.container) {
      case Name::kOwn:
        container = ContainerOf(c.options);
        break;
      case Name::kOwnUpper:
        container = Upper(ContainerOf(c.options));
        break;
      case Name::kOther:
        container = platform::ContainerIdFromDevice("NORV", "PLM730K", "SOMEONE-ELSE");
        break;
      case Name::kLiteral:
        container = "{a078488a-144c-53e5-af6b-0f7fb656a62c}";
        break;
      case Name::kNull:
      case Name::kEmpty:
        break;
    }
    const char* argument = c.container == Name::kNull ? nullptr : container.c_str();

    emulator::Testbed testbed;
    std::optional<emulator::VirtualUsbPrinter> printer;
    if (c.printer_present) printer.emplace(testbed, c.options);
    CloseAtEnd close_at_end;

    EXPECT_EQ(Lib().open(argument), c.expected);
    if (c.expected == 0) {
      // It really is the printer: a request gets its reply.
      EXPECT_EQ(SendText(kSettingsRequest), 7);
      EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
      EXPECT_NE(Lib().close(), 0);
    }
    ExpectNothingOpen();
  }
}

// The installation data in the build tree's program folder accepts the
// virtual printer as it comes.
TEST(WireletOpen, ShippedIniAcceptsTheVirtualPrinter) {
  std::ifstream shipped(std::string(PROJ_BIN_DIR) + "/wirelet.ini", std::ios::binary);
  ASSERT_TRUE(shipped.good());
  // Through a string stream: GCC's -Wnull-dereference misreads
  // istreambuf_iterator at -O1.
  std::ostringstream text;
  text << shipped.rdbuf();
  WriteIni(text.str());
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  EXPECT_EQ(Lib().open(ContainerOf(printer.options()).c_str()), 0);
  EXPECT_NE(Lib().close(), 0);
}

// Root passes file modes by its capabilities; give them up, so that a mode
// refuses this process as it refuses an ordinary user.
void DropFileCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return;
  constexpr unsigned kFileBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective &= ~kFileBits;
  syscall(SYS_capset, &header, data);
}

// A printer whose device node this user may not open is reported as such
// (-4), not as no printer at all; with access it opens.
TEST(WireletOpen, PrinterWithoutPermissionIsReported) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  const std::string container = ContainerOf(printer.options());
  const char* root = std::getenv("UMOCKDEV_DIR");
  ASSERT_NE(root, nullptr);
  const std::string node = std::string(root) + printer.DevNode();
  ASSERT_EQ(chmod(node.c_str(), 0), 0) << node;
  static_cast<void>(Lib());  // bound before the fork
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DropFileCapabilities();
    alarm(30);
    _exit(-Lib().open(container.c_str()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 4);

  ASSERT_EQ(chmod(node.c_str(), 0644), 0);
  CloseAtEnd close_at_end;
  EXPECT_EQ(Lib().open(container.c_str()), 0);
}

// An ini file that is no regular file, or larger than any ini file, reads
// as no file: nothing is listed (-3), and the open neither blocks on a FIFO
// nor reads /dev/zero without end.
TEST(WireletOpen, IniThatIsNoFileListsNothing) {
  const std::filesystem::path ini = LibFolder() / "wirelet.ini";
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path&);
  } cases[] = {
      {"fifo", [](const std::filesystem::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"link to /dev/zero",
       [](const std::filesystem::path& file) {
         std::filesystem::create_symlink("/dev/zero", file);
       }},
      {"folder",
       [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
      {"listed, then 2 MiB of comment",
       [](const std::filesystem::path&) {
         WriteIni(IniListing(kIdentification) + ";" + std::string(2 << 20, 'x') + "\r\n");
       }},
  };
  emulator::VirtualUsbPrinter printer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(ini);
    c.make(ini);
    CloseAtEnd close_at_end;
    EXPECT_EQ(Lib().open(ContainerOf(printer.options()).c_str()), -3);
    ExpectNothingOpen();
  }
  std::filesystem::remove_all(ini);
}

TEST(WireletOpen, SecondOpenWhileOpenReturnsZeroAtOnce) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(ContainerOf(printer.options()).c_str()), 0);
  const int controls = printer.UsbdevfsRequests();
  EXPECT_EQ(Lib().open("{00000000-0000-0000-0000-000000000000}"), 0);
  EXPECT_EQ(printer.UsbdevfsRequests(), controls) << "a second open must not ask the device";
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
  // Close twice: the lock is released once.
  EXPECT_NE(Lib().close(), 0);
  EXPECT_EQ(Lib().close(), 0);
  ExpectNothingOpen();
}

TEST(WireletOpen, ContainerPicksAmongSeveralPrinters) {
  WriteIni(IniListing(kIdentification));
  emulator::Testbed testbed;
  emulator::UsbOptions first;
  first.serial = "NV730K0001";
  emulator::UsbOptions second;
  second.serial = "NV730K0002";
  emulator::VirtualUsbPrinter printer1(testbed, first);
  emulator::VirtualUsbPrinter printer2(testbed, second);
  CloseAtEnd close_at_end;

  ASSERT_EQ(Lib().open(ContainerOf(second).c_str()), 0);
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
  EXPECT_TRUE(printer1.model().ReceivedCommands().empty());
  EXPECT_EQ(printer2.model().ReceivedCommands().size(), 1U);
  EXPECT_NE(Lib().close(), 0);
}

// Links opened at once to printers of one bus must not hold each other's
// printer while they look for their own: the printer whose USB strings name
// the container is asked first, the others not at all. USB strings that
// differ from the identification only cost the order.
TEST(WireletOpen, ContainerAsksItsOwnPrinterFirst) {
  WriteIni(IniListing(kIdentification));
  for (bool strings_agree : {true, false}) {
    SCOPED_TRACE(strings_agree);
    emulator::Testbed testbed;
    std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers;
    for (const char* serial : {"NV730K0001", "NV730K0002", "NV730K0003"}) {
      emulator::UsbOptions options;
      options.serial = serial;
      if (!strings_agree) options.product = "Label printer";
      printers.push_back(std::make_unique<emulator::VirtualUsbPrinter>(testbed, options));
    }
    for (std::size_t wanted = 0; wanted < printers.size(); ++wanted) {
      SCOPED_TRACE(wanted);
      CloseAtEnd close_at_end;
      std::vector<int> before;
      for (const auto& printer : printers) before.push_back(printer->UsbdevfsRequests());
      ASSERT_EQ(Lib().open(ContainerOf(printers[wanted]->options()).c_str()), 0);
      EXPECT_EQ(SendText(kSettingsRequest), 7);
      EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
      EXPECT_EQ(printers[wanted]->model().ReceivedCommands().size(), 1U);
      for (std::size_t other = 0; other < printers.size(); ++other) {
        if (strings_agree && other != wanted) {
          EXPECT_EQ(printers[other]->UsbdevfsRequests(), before[other]) << other;
        }
      }
      EXPECT_NE(Lib().close(), 0);
    }
  }
}

// Without a container the first printer that answers is taken, wherever
// a printer that does not answer lies in the enumeration.
TEST(WireletOpen, AnyContainerSkipsAPrinterThatDoesNotAnswer) {
  WriteIni(IniListing(kIdentification));
  emulator::UsbOptions mute;
  mute.serial = "NV730K0001";
  mute.id_mode = emulator::IdMode::kNever;
  emulator::UsbOptions answers;
  answers.serial = "NV730K0002";
  for (bool mute_first : {true, false}) {
    SCOPED_TRACE(mute_first);
    emulator::Testbed testbed;
    std::optional<emulator::VirtualUsbPrinter> first(std::in_place, testbed,
                                                     mute_first ? mute : answers);
    std::optional<emulator::VirtualUsbPrinter> second(std::in_place, testbed,
                                                      mute_first ? answers : mute);
    emulator::VirtualUsbPrinter& good = mute_first ? *second : *first;
    CloseAtEnd close_at_end;
    ASSERT_EQ(Lib().open(nullptr), 0);
    EXPECT_EQ(SendText(kSettingsRequest), 7);
    EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
    EXPECT_EQ(good.model().ReceivedCommands().size(), 1U);
    EXPECT_NE(Lib().close(), 0);
  }
}

// The listing for print queues finds a printer as the open does (the same
// interface and the same two identification forms) and names it as CUPS's
// usb backend would.
TEST(WireletList, PrintersAsTheOpenFindsThem) {
  struct Case {
    const char* name;
    emulator::UsbOptions options;
    bool listed;
    std::string identification;
    std::string device_uri;
  };
  const std::string uri = "usb://NORV/PLM730K?serial=NV730K0001";
  const Shapes shapes;
  const Case cases[] = {
      {"plain", {}, true, kIdentification, uri},
      {"answers the second form only", shapes.second_form_only, true, kIdentification, uri},
      {"answers the standard form only", shapes.standard_form_only, true, kIdentification, uri},
      {"printer interface beside another", shapes.beside_other_interface, true, kIdentification,
       uri},
      {"make from the USB string", shapes.no_make, true, shapes.no_make.device_id, uri},
      {"no identification answer", shapes.never_answers, true, "", ""},
      {"no printer-class interface", shapes.not_a_printer, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator::VirtualUsbPrinter printer(c.options);
    auto printers = wirelet::ListPresentPrinters();
    ASSERT_TRUE(printers);
    ASSERT_EQ(printers.value().size(), c.listed ? 1U : 0U);
    if (!c.listed) continue;
    const wirelet::PresentPrinter& found = printers.value().front();
    EXPECT_NE(found.name.find("(4e52:0730)"), std::string::npos) << found.name;
    EXPECT_EQ(found.identification, c.identification);
    EXPECT_EQ(found.serial, "NV730K0001");
    EXPECT_EQ(found.device_uri, c.device_uri);
    EXPECT_EQ(found.make, c.device_uri.empty() ? "" : "NORV");
    EXPECT_EQ(found.model, c.device_uri.empty() ? "" : "PLM730K");
    EXPECT_FALSE(found.denied);
  }
}

// ---------------------------------------------------------------------------
// Transfers

TEST(WireletTransfer, BeforeOpenEverythingFailsHarmlessly) {
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  std::array<std::uint8_t, 8> buffer{};
  buffer.fill(0xEE);
  EXPECT_EQ(SendText(kSettingsRequest), -1);
  EXPECT_EQ(Lib().recv(buffer.data(), buffer.size(), 3000), -1);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(Lib().close(), 0);
  EXPECT_TRUE(printer.model().ReceivedCommands().empty());
}

TEST(WireletTransfer, SettingsRoundTrip) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(ContainerOf(printer.options()).c_str()), 0);

  EXPECT_EQ(SendText(kSettingsRequest), 7);
  std::vector<std::uint8_t> reply = ReadReply();
  ASSERT_EQ(reply.size(), kSettingsReplySize);
  EXPECT_EQ(reply.front(), 0x1B);
  ASSERT_EQ(printer.model().ReceivedCommands().size(), 1U);
  EXPECT_EQ(printer.model().ReceivedCommands()[0].request, emulator::Request::kSettingsRead);

  // The same request again gives the same bytes.
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  EXPECT_EQ(ReadReply(), reply);
  EXPECT_NE(Lib().close(), 0);
}

TEST(WireletTransfer, ReadNeverDeliversMoreThanSize) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  const std::vector<std::uint8_t> whole = ReadReply();
  ASSERT_EQ(whole.size(), kSettingsReplySize);

  // Small reads take the reply piece by piece, in order, and leave the
  // rest of the caller's buffer alone.
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  for (std::uint32_t size : {1U, 100U, 511U, 513U}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> pieces;
    while (pieces.size() < whole.size()) {
      std::vector<std::uint8_t> buffer(size + 16, 0xEE);
      const std::int32_t got = Lib().recv(buffer.data(), size, 3000);
      ASSERT_GT(got, 0);
      ASSERT_LE(static_cast<std::uint32_t>(got), size);
      EXPECT_TRUE(std::all_of(buffer.begin() + got, buffer.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
      pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(pieces, whole);
    if (size != 513U) {
      EXPECT_EQ(SendText(kSettingsRequest), 7);
    }
  }
  EXPECT_NE(Lib().close(), 0);
}

TEST(WireletTransfer, SilentPrinterReadEndsAfterAboutTwoSeconds) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  printer.model().AddFault({emulator::FaultKind::kSilent, 0, {}, 0});
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);
  EXPECT_EQ(SendText(kSettingsRequest), 7);

  std::array<std::uint8_t, 64> buffer{};
  buffer.fill(0xEE);
  const auto start = Clock::now();
  // The time-out argument is not used: every read waits about 2000 ms.
  const std::int32_t got = Lib().recv(buffer.data(), buffer.size(), 10);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(got, 0);
  EXPECT_GE(elapsed, 1900);
  EXPECT_LE(elapsed, 3500);
  std::printf("silent read ended after %lld ms\n", static_cast<long long>(elapsed));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));

  // A read that timed out leaves the device open.
  printer.model().ClearFaults();
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
  EXPECT_NE(Lib().close(), 0);
}

// Nothing is buffered: a reply that comes after a read timed out is taken
// by the next read, whole.
TEST(WireletTransfer, ReplyAfterTheTimeOutGoesToTheNextRead) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  printer.model().AddFault({emulator::FaultKind::kLate, 2300, {}, 1});
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  std::array<std::uint8_t, 1024> buffer{};
  EXPECT_EQ(Lib().recv(buffer.data(), buffer.size(), 3000), 0);
  EXPECT_EQ(Lib().recv(buffer.data(), buffer.size(), 3000),
            static_cast<std::int32_t>(kSettingsReplySize));
  EXPECT_EQ(buffer[0], 0x1B);
  EXPECT_NE(Lib().close(), 0);
}

TEST(WireletTransfer, LongWriteGoesOutWhole) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);
  // Several of the 64 KiB pieces a write is made of, and a tail.
  const std::string bytes(3 * 64 * 1024 + 123, ' ');
  EXPECT_EQ(SendText(bytes), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(SendText(std::string()), 0);
  EXPECT_EQ(SendText(kSettingsRequest), 7);
  EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
  EXPECT_NE(Lib().close(), 0);
}

// The write bound: a printer that takes nothing ends a write about 2000 ms
// after it started (one 64 KiB piece, not all of them), the pending transfer
// is discarded before its buffer goes, and the device stays open.
TEST(WireletTransfer, WriteThePrinterNeverTakesIsBounded) {
  WriteIni(IniListing(kIdentification));
  emulator::VirtualUsbPrinter printer;
  printer.model().AddFault({emulator::FaultKind::kHoldWrites, 0, {}, 0});
  CloseAtEnd close_at_end;
  ASSERT_EQ(Lib().open(nullptr), 0);

  const std::string bytes(4 * 64 * 1024, 'x');
  const auto start = Clock::now();
  const std::int32_t sent = SendText(bytes);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(sent, 0);
  EXPECT_GE(elapsed, 1900);
  EXPECT_LE(elapsed, 3500);
  std::printf("stuck write ended after %lld ms\n", static_cast<long long>(elapsed));
  EXPECT_EQ(printer.DiscardedWrites(), 1);
  EXPECT_NE(Lib().close(), 0);
}

TEST(WireletTransfer, VanishingPrinterFailsAndCloses) {
  enum class When { kWhileReadWaits, kInTheReply, kInTheWrite, kBeforeWrite, kBeforeRead };
  struct Case {
    const char* name;
    When when;
    bool write;  // which transfer meets the vanished printer
    std::int32_t expected;
  };
  const Case cases[] = {
      {"unplugged while a read waits", When::kWhileReadWaits, false, -3},
      {"vanishes within its reply", When::kInTheReply, false, -3},
      {"vanishes while taking a write", When::kInTheWrite, true, -2},
      {"gone before a write", When::kBeforeWrite, true, -2},
      {"gone before a read", When::kBeforeRead, false, -3},
  };
  const std::string counter_reset = "\x1bMC01";  // a request without reply
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(IniListing(kIdentification));
    emulator::VirtualUsbPrinter printer;
    CloseAtEnd close_at_end;
    ASSERT_EQ(Lib().open(nullptr), 0);
    std::array<std::uint8_t, 1024> buffer{};
    if (c.when == When::kInTheReply) {
      // 100 bytes of the reply arrive, then the printer is gone.
      printer.model().AddFault({emulator::FaultKind::kUnplug, 100, {}, 0});
      EXPECT_EQ(SendText(kSettingsRequest), 7);
      EXPECT_EQ(Lib().recv(buffer.data(), buffer.size(), 3000), 100);
    }
    if (c.when == When::kInTheWrite) {
      printer.model().AddFault({emulator::FaultKind::kUnplug, 0, {}, 0});
    }
    if (c.when == When::kBeforeWrite || c.when == When::kBeforeRead) printer.Unplug();

    std::int32_t got = 0;
    if (c.write) {
      got = SendText(counter_reset);
    } else {
      std::thread unplug;
      if (c.when == When::kWhileReadWaits) {
        unplug = std::thread([&printer] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          printer.Unplug();
        });
      }
      got = Lib().recv(buffer.data(), buffer.size(), 3000);
      if (unplug.joinable()) unplug.join();
    }
    EXPECT_EQ(got, c.expected);
    ExpectNothingOpen();

    // Back on the bus, the printer opens again and answers.
    printer.model().ClearFaults();
    printer.Plug();
    ASSERT_EQ(Lib().open(ContainerOf(printer.options()).c_str()), 0);
    EXPECT_EQ(SendText(kSettingsRequest), 7);
    EXPECT_EQ(ReadReply().size(), kSettingsReplySize);
    EXPECT_NE(Lib().close(), 0);
  }
}

}  // namespace
