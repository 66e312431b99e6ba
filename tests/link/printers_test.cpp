#include "link/printers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "cups_fixture.h"
#include "link/binding.h"
#include "link/selection.h"
#include "support/scripted_link.h"

namespace {

using testing_support::CupsSandbox;

// A queue of the PLM730K driver as the spooler lists it (state 3: idle).
platform::PrintQueue PlmQueue(const char* name, const char* uri, int state = 3) {
  platform::PrintQueue q;
  q.name = name;
  q.make_and_model = "NORV PLM730K";
  q.device_uri = uri;
  q.state = state;
  return q;
}

class SpoolerTest : public ::testing::Test {
 protected:
  // Queues outlive a test in the shared sandbox; without this, the empty-list test would depend on
  // what ran before it.
  void SetUp() override { CupsSandbox::Get().RemoveAll(); }
};

TEST_F(SpoolerTest, TargetPrintersFollowDriverStateAndDevice) {
  CupsSandbox& cups = CupsSandbox::Get();
  // `listed` is the verdict expected when the attached serial numbers are known. The driver name
  // is compared without case but as a whole: "norv plm730k" passes, "NORV PLM730K Plus" does not.
  struct Queue {
    const char* name;
    const char* driver;
    const char* uri;
    bool listed;
  } queues[] = {
      {"plm_a", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLM0001", true},
      {"plm_case", "norv plm730k", "usb://NORV/PLM730K?serial=PLM0002", true},
      {"plm_longer", "NORV PLM730K Plus", "usb://NORV/PLM730K?serial=PLM0003", false},
      {"plm_stopped", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLM0004", false},
      {"plm_offline", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLM0005", false},
      {"plm_network", "NORV PLM730K", "socket://127.0.0.1:9100", false},
      {"plm_unplugged", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLM0009", false},
      {"plm_no_serial", "NORV PLM730K", "usb://NORV/PLM730K", true},
  };
  // PLM0003 to PLM0005 are present, so those queues can be refused only for driver or state.
  // PLM0009 is left out, which makes its absence the sole ground against plm_unplugged.
  const printer_link::UsbPresence present =
      std::set<std::string>{"PLM0001", "PLM0002", "PLM0003", "PLM0004", "PLM0005"};
  for (const Queue& q : queues) cups.AddQueue(q.name, q.driver, q.uri);
  cups.Stop("plm_stopped");
  cups.SetOffline("plm_offline");

  auto all = platform::ListPrintQueues();
  ASSERT_TRUE(all) << all.error().detail;
  // Stopped, offline and network queues are in the raw list too; leaving them out is the work of
  // ClassifyQueues.
  ASSERT_EQ(all->size(), std::size(queues));
  for (const printer_link::QueueVerdict& verdict :
       printer_link::ClassifyQueues(all.value(), present)) {
    SCOPED_TRACE(verdict.queue.name);
    // Matching by name keeps the test independent of the order in which the spooler returns
    // queues.
    auto q = std::find_if(std::begin(queues), std::end(queues),
                          [&](const Queue& x) { return verdict.queue.name == x.name; });
    ASSERT_NE(q, std::end(queues));
    EXPECT_EQ(verdict.reason.empty(), q->listed) << verdict.reason;
    // Listed, but told apart from other printers by nothing.
    EXPECT_EQ(!verdict.note.empty(), verdict.queue.name == std::string("plm_no_serial"))
        << verdict.note;
  }
  // Presence unknown (no udev): only the spooler's word counts.
  for (const printer_link::QueueVerdict& verdict : printer_link::ClassifyQueues(all.value(), {})) {
    // The same queue was refused above for its absent serial number; with no presence set that
    // ground is gone.
    if (verdict.queue.name == std::string("plm_unplugged")) {
      EXPECT_TRUE(verdict.reason.empty());
    }
  }
}

TEST_F(SpoolerTest, NoQueueGivesAnEmptyList) {
  auto names = printer_link::Get_PrinterList();
  // An empty list is a success, distinct from the error of a spooler that cannot be reached.
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
}

// The message names the server and why it could not be reached, never the
// socket's leftover text.
TEST_F(SpoolerTest, UnreachableSpoolerIsAnError) {
  // Copied because cupsServer() returns a pointer into library storage that cupsSetServer()
  // overwrites.
  const std::string server = cupsServer();
  for (const char* unreachable : {"/nonexistent/cups.sock", "127.0.0.1:1"}) {
    SCOPED_TRACE(unreachable);
    cupsSetServer(unreachable);
    auto names = printer_link::Get_PrinterList();
    // Restored before the assertions: a failing ASSERT leaves the test at once and later tests
    // would talk to the dead server.
    cupsSetServer(server.c_str());
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().code, platform::Errc::kIo);
    const std::string& detail = names.error().detail;
    EXPECT_NE(detail.find(unreachable), std::string::npos) << detail;
    // These are the texts of errno 0 and EBADF, which a leftover errno would give in place of the
    // connection error.
    for (const char* misleading : {"Success", "Bad file descriptor"}) {
      EXPECT_EQ(detail.find(misleading), std::string::npos) << detail;
    }
  }
}

TEST_F(SpoolerTest, ContainerIdOfAQueue) {
  CupsSandbox::Get().AddQueue("plm_id", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLM0001");
  CupsSandbox::Get().AddQueue("plm_net", "NORV PLM730K", "ipp://10.0.0.1/ipp/print");
  char buffer[printer_link::kContainerIdBufferSize];
  // With no zero in the buffer beforehand, a terminator found later must have been written by the
  // call.
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  // The queue was added as plm_id, so this also shows that the lookup ignores case.
  ASSERT_TRUE(printer_link::GetContainerID("PLM_id", buffer));
  EXPECT_STREQ(buffer, "{a078488a-144c-53e5-af6b-0f7fb656a62c}");
  // The text takes indexes 0 to 37 and its terminator 38. A zero at 39, where an 'x' stood, shows
  // that the call writes past the terminator.
  EXPECT_EQ(buffer[39], '\0');

  std::fill(std::begin(buffer), std::end(buffer), 'x');
  // U+2003 EM SPACE, U+00A0, U+205F: blank like any other white space.
  for (const char* name : {"plm_net", "missing", " plm_id", "   ", "\xE3\x80\x80", "",
                           "\xE2\x80\x83\xC2\xA0\xE2\x81\x9F"}) {
    SCOPED_TRACE(name);
    // Blanks are not trimmed here: " plm_id" fails although plm_id exists. plm_net exists too, but
    // its URI names a network printer.
    EXPECT_FALSE(printer_link::GetContainerID(name, buffer));
    EXPECT_EQ(buffer[0], 'x') << "buffer written on failure";
  }
  EXPECT_FALSE(printer_link::GetContainerID(nullptr, buffer));
  EXPECT_EQ(printer_link::ExistsContainerID("plm_id"), 1);
  EXPECT_EQ(printer_link::ExistsContainerID("plm_net"), 0);
}

// OpenUSB's refusals happen before the transport is asked, so a transport
// whose open always succeeds shows that it was never reached.
TEST_F(SpoolerTest, OpenUsbRefusalsAndMessages) {
  CupsSandbox::Get().AddQueue("plm_net", "NORV PLM730K", "ipp://10.0.0.1/ipp/print");
  testing_support::ScriptedLink link(testing_support::ScriptedLink::Queues::kSpooler);
  const std::string not_registered = "プリンターが未登録です。";
  const std::string not_selected = "プリンターが未選択です。\n対象のプリンターを選択してください。";
  const std::string open_failed = "USBのオープンに失敗しました。";
  // Blank names and ***未登録***, even with blanks around it, give -11. （未選択） must match exactly to
  // give -12; what remains is looked up and gives -1.
  struct Case {
    const char* name;
    std::int32_t result;
    const std::string* text;
  } cases[] = {
      {"", -11, &not_registered},
      {"   ", -11, &not_registered},
      {"\xE3\x80\x80\t", -11, &not_registered},
      {"\xE2\x80\x83\xC2\xA0\xE2\x80\xA8", -11, &not_registered},  // U+2003 U+00A0 U+2028
      {"***未登録***", -11, &not_registered},
      {" ***未登録*** ", -11, &not_registered},
      {"（未選択）", -12, &not_selected},
      {" （未選択）", -1, &open_failed},  // not the placeholder: looked up as a queue
      {"plm_net", -1, &open_failed},
      {"missing", -1, &open_failed},
  };
  // Only the address matters, as a non-null owner for the message.
  int owner_tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer_link::MessageList shown;
    EXPECT_EQ(printer_link::OpenUSB(link, c.name, 1, &owner_tag, shown), c.result);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0],
              (printer_link::Message{"エラー", *c.text, printer_link::Icon::kError}));
    printer_link::MessageList silent;
    // A flag of 0 suppresses the message but leaves the result code unchanged.
    EXPECT_EQ(printer_link::OpenUSB(link, c.name, 0, nullptr, silent), c.result);
    EXPECT_TRUE(silent.messages.empty());
  }
  EXPECT_EQ(link.opens(), 0);
}

TEST(WatchPrinterList, StopsWhenTheCountChangesOrDiffersFromTheShownOne) {
  struct Case {
    const char* name;
    int shown;
    // Must be at least as long as the number of lists taken, since the callback indexes it
    // unchecked.
    std::vector<int> counts;  // the count of each list taken, first one first
    int expected_lists;       // how many lists were taken
    int expected_count;       // the count of the list returned
  } cases[] = {
      {"shown differs at once", 1, {0, 0, 0}, 2, 0},
      {"count changes while watched", 1, {1, 1, 1, 2, 2}, 4, 2},
      {"nothing changes: gives up", 1, std::vector<int>(20, 1), 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int taken = 0;
    printer_link::WatchOptions options;
    // One list before the rounds and one in each round: 10 rounds without a change take 11 lists.
    options.rounds = 10;
    options.step = std::chrono::milliseconds(0);
    options.list = [&]() -> platform::Result<std::vector<std::string>> {
      int count = c.counts[static_cast<std::size_t>(taken++)];
      return std::vector<std::string>(static_cast<std::size_t>(count), "q");
    };
    auto result = printer_link::WatchPrinterList(c.shown, options);
    EXPECT_EQ(taken, c.expected_lists);
    EXPECT_EQ(static_cast<int>(result.size()), c.expected_count);
  }
}

// A page with a black square 100 pt wide whose lower left corner is at
// (50, 50) on a 300 x 200 pt page.
std::string SquarePdf() {
  // `re` takes x, y, width and height, so the square spans 50 to 150 on both axes.
  const std::string content = "0 0 0 rg 50 50 100 100 re f\n";
  // Position gives the object number: the first string becomes object 1, and references such as "2
  // 0 R" rely on this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number; the first is 9,
    // the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Five entries: the free entry 0 and the four objects. /Size in the trailer must agree.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    // A cross-reference entry is exactly 20 bytes: 10 digits, blank, 5 digits, blank, 'n', blank,
    // newline. With the terminator that is 21, within the 24 of the buffer.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so the caller's comparison fails.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The queue's printer keeps each job's document in the folder the test
// names, where it can be rendered: a page printed through cupsd comes back
// with its pixels.
TEST_F(SpoolerTest, PrintedJobsAreKeptForTheTest) {
  CupsSandbox& cups = CupsSandbox::Get();
  cups.AddQueue("plm_print", "NORV PLM730K", "usb://NORV/PLM730K?serial=PLMJOB1");
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/tjobs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string work = pattern;
  const std::string folder = work + "/kept";
  cups.KeepJobs("plm_print", folder);

  const std::string pdf = SquarePdf();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // CUPS reads it.
  std::ofstream(work + "/square.pdf", std::ios::binary) << pdf;
  const int job = cupsPrintFile("plm_print", (work + "/square.pdf").c_str(), "square", 0, nullptr);
  ASSERT_GT(job, 0) << cupsLastErrorString();
  // cupsPrintFile returns once the job is queued, so the kept document may not exist yet.
  const std::string kept = CupsSandbox::WaitForJob(folder, job);
  ASSERT_EQ(kept, folder + "/job-" + std::to_string(job) + ".pdf");
  EXPECT_EQ(ReadAll(kept), pdf);
  const std::string info = ReadAll(folder + "/job-" + std::to_string(job) + ".info");
  EXPECT_NE(info.find("printer=plm_print\n"), std::string::npos) << info;
  EXPECT_NE(info.find("title=square\n"), std::string::npos) << info;
  EXPECT_NE(info.find("uri=usb://NORV/PLM730K?serial=PLMJOB1\n"), std::string::npos) << info;

  // At 72 dpi a dot is a point; rows count from the top of the page.
  const std::string command = "pdftoppm -r 72 -gray -singlefile " + kept + " " + work + "/page";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string pgm = ReadAll(work + "/page.pgm");
  // The header is 3 + 8 + 4 = 15 bytes, which is where the pixels start.
  ASSERT_EQ(pgm.substr(0, 15), "P5\n300 200\n255\n");
  auto dot = [&](std::size_t x, std::size_t y) {
    // One byte per dot, 300 to a row: dot(100, 100) is byte 30115. The cast makes white 255 where
    // char is signed.
    return static_cast<unsigned char>(pgm[15 + y * 300 + x]);
  };
  // Counted from the top, y 50 to 150 of the 200 pt page becomes rows 50 to 149.
  EXPECT_EQ(dot(100, 100), 0);  // inside the square
  EXPECT_EQ(dot(51, 149), 0);   // its corners
  EXPECT_EQ(dot(148, 51), 0);
  EXPECT_EQ(dot(45, 100), 255);   // beside it
  EXPECT_EQ(dot(100, 45), 255);   // above it
  EXPECT_EQ(dot(155, 155), 255);  // below and right
  std::filesystem::remove_all(work);
}

// A spooler that cannot be asked shows as no printer: one shown printer
// then differs from the zero seen, and the watch ends at once.
TEST(WatchPrinterList, AFailedListCountsAsNoPrinter) {
  int taken = 0;
  printer_link::WatchOptions options;
  options.step = std::chrono::milliseconds(0);
  options.list = [&]() -> platform::Result<std::vector<std::string>> {
    ++taken;
    return platform::Error{platform::Errc::kIo, "spooler gone"};
  };
  EXPECT_TRUE(printer_link::WatchPrinterList(1, options).empty());
  // The first list and that of one round.
  EXPECT_EQ(taken, 2);
}

// Why a queue's printer cannot be used: the spooler's reasons first (those
// of the printer list), then the probed device of its serial number; a
// device this user may not open tells no serial number, so it counts for a
// queue whose own device was not found.
TEST(DiagnoseQueue, SpoolerThenDevice) {
  using printer_link::ProbedDevice;
  using printer_link::QueueFault;
  platform::PrintQueue other_driver = PlmQueue("lp", "usb://NORV/PLM730K?serial=A");
  other_driver.make_and_model = "Generic PCL";
  const std::vector<platform::PrintQueue> queues = {
      PlmQueue("plm", "usb://NORV/PLM730K?serial=A"),
      PlmQueue("paused", "usb://NORV/PLM730K?serial=A", 5), PlmQueue("net", "socket://10.0.0.9"),
      PlmQueue("anyone", "usb://NORV/PLM730K"), other_driver};
  const printer_link::UsbPresence present = std::set<std::string>{"A", "B"};
  const ProbedDevice free_a{"A", false, false, false, ""};
  const ProbedDevice held_a{"A", false, true, false, ""};
  const ProbedDevice busy_a{"A", false, false, true, ""};
  const ProbedDevice busy_b{"B", false, false, true, ""};
  const ProbedDevice denied{"", true, false, false, ""};
  const struct {
    const char* name;
    printer_link::UsbPresence present;
    std::vector<ProbedDevice> devices;
    QueueFault want;
  } cases[] = {
      {"PLM", present, {free_a}, QueueFault::kNone},
      {"plm", present, {busy_b, held_a}, QueueFault::kDriverHeld},
      {"plm", present, {busy_a}, QueueFault::kInUse},
      {"plm", present, {busy_b, denied}, QueueFault::kAccessDenied},
      {"plm", present, {free_a, denied}, QueueFault::kNone},
      {"plm", std::set<std::string>{"B"}, {free_a}, QueueFault::kUnplugged},
      // Without udev's list the probe still finds it.
      {"plm", std::nullopt, {denied}, QueueFault::kAccessDenied},
      {"anyone", present, {busy_b}, QueueFault::kInUse},
      {"paused", present, {busy_a}, QueueFault::kStopped},
      {"net", present, {}, QueueFault::kNoDevice},
      {"lp", present, {}, QueueFault::kWrongDriver},
      {"gone", present, {}, QueueFault::kNoQueue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const printer_link::QueueVerdict verdict =
        printer_link::DiagnoseQueue(c.name, queues, c.present, c.devices);
    EXPECT_EQ(verdict.fault, c.want);
    // Every fault has its reason for tessera-cli and its line for the window.
    EXPECT_EQ(verdict.reason.empty(), c.want == QueueFault::kNone) << verdict.reason;
    EXPECT_EQ(printer_link::FaultText(verdict.fault).empty(), c.want == QueueFault::kNone);
  }
}

// The inventory's state of a queue comes from its device before the
// spooler: a printer that is not there is absent even where the spooler
// also calls it offline; a plugged-in one is offline at the spooler, or
// claimed by another program, or present.
TEST(TakeInventory, StateSerialAndDeviceOfEachQueue) {
  using printer_link::ProbedDevice;
  using printer_link::QueueState;
  platform::PrintQueue offline = PlmQueue("offline", "usb://NORV/PLM730K?serial=C");
  offline.state_reasons = {"offline-report"};
  platform::PrintQueue offline_gone = PlmQueue("offline_gone", "usb://NORV/PLM730K?serial=X");
  offline_gone.state_reasons = {"offline-report"};
  const std::vector<platform::PrintQueue> queues = {
      PlmQueue("free", "usb://NORV/PLM730K?serial=A"),
      PlmQueue("busy", "usb://NORV/PLM730K?serial=B"),
      offline,
      PlmQueue("stopped", "usb://NORV/PLM730K?serial=A", 5),
      PlmQueue("gone", "usb://NORV/PLM730K?serial=X"),
      offline_gone,
      PlmQueue("anyone", "usb://NORV/PLM730K"),
      PlmQueue("net", "socket://10.0.0.9"),
  };
  const std::vector<ProbedDevice> devices = {
      {"A", false, false, false, "001/004"},
      {"B", false, false, true, "001/005"},
      {"C", false, false, false, "002/003"},
  };
  const printer_link::UsbPresence present = std::set<std::string>{"A", "B", "C"};
  const struct {
    const char* serial;
    const char* device;
    QueueState state;
    bool usable;
  } want[] = {
      {"A", "001/004", QueueState::kPresent, true},  {"B", "001/005", QueueState::kInUse, false},
      {"C", "002/003", QueueState::kOffline, false}, {"A", "001/004", QueueState::kOffline, false},
      {"X", "", QueueState::kAbsent, false},         {"X", "", QueueState::kAbsent, false},
      {"A", "001/004", QueueState::kPresent, true},  // the first device that told its serial
      {"", "", QueueState::kAbsent, false},
  };
  const auto inventory = printer_link::TakeInventory(queues, present, devices);
  ASSERT_EQ(inventory.size(), std::size(want));
  for (std::size_t i = 0; i < inventory.size(); ++i) {
    const printer_link::QueueInventory& entry = inventory[i];
    SCOPED_TRACE(entry.verdict.queue.name);
    EXPECT_EQ(entry.serial, want[i].serial);
    EXPECT_EQ(entry.device, want[i].device);
    EXPECT_STREQ(printer_link::StateName(entry.state), printer_link::StateName(want[i].state));
    EXPECT_EQ(entry.usable(), want[i].usable) << entry.verdict.reason;
    EXPECT_EQ(entry.verdict.reason.empty(), want[i].usable);
  }
  EXPECT_EQ(inventory[1].verdict.reason, "the printer is in use by another program");

  // A device this user may not open tells no serial number: udev's list
  // says the printer is there, and why it cannot be used.
  const auto denied = printer_link::TakeInventory({PlmQueue("plm", "usb://NORV/PLM730K?serial=A")},
                                                  present, {{"", true, false, false, "001/009"}});
  ASSERT_EQ(denied.size(), 1u);
  EXPECT_EQ(denied[0].state, QueueState::kPresent);
  EXPECT_EQ(denied[0].verdict.fault, printer_link::QueueFault::kAccessDenied);
  EXPECT_EQ(denied[0].device, "");
}

}  // namespace
