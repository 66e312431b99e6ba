// tessera-cli metrics as a site's monitoring reads it: several virtual
// printers on one fake bus behind queues of a private cupsd, the file
// scraped through the real node exporter's textfile collector and checked
// by promtool.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulator/usb_printer.h"
#include "link/binding.h"
#include "link/cups_fixture.h"
#include "link/readings.h"
#include "support/child_process.h"
#include "support/printer_record.h"
#include "support/scratch_folder.h"

#include <netinet/in.h>
#include <signal.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;

// "name{labels}" -> value of every sample in `text` (comments left out),
// the labels in name order as the exporter writes them.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.rfind(' ');
    const std::string series = line.substr(0, blank);
    std::string key = series.substr(0, series.find('{'));
    std::map<std::string, std::string> labels;
    // name="value" pairs; a value may hold \" and \\.
    for (std::size_t at = key.size() + 1; at < series.size() && series[at] != '}';) {
      const std::size_t is = series.find('=', at);
      std::string value;
      std::size_t end = is + 2;
      for (; series[end] != '"'; ++end) {
        value += series[end];
        if (series[end] == '\\') value += series[++end];
      }
      labels[series.substr(at, is - at)] = value;
      at = end + 1 + (series[end + 1] == ',');
    }
    std::string joined;
    for (const auto& [name, value] : labels) {
      joined += (joined.empty() ? "" : ",") + name + "=\"" + value + "\"";
    }
    if (!labels.empty()) key += "{" + joined + "}";
    samples[key] = std::stod(line.substr(blank + 1));
  }
  return samples;
}

// The value of sample `key`; a failure naming it when there is none.
double At(const std::map<std::string, double>& samples, const std::string& key) {
  const auto it = samples.find(key);
  if (it != samples.end()) return it->second;
  ADD_FAILURE() << "no sample " << key;
  return -1;
}

// A loopback port nobody listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  return ntohs(address.sin_port);
}

// The node exporter with the textfile collector alone, on a loopback port;
// ended by its process id.
class NodeExporter {
 public:
  explicit NodeExporter(const fs::path& folder) : port_(FreePort()) {
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port_);
    const std::string directory = "--collector.textfile.directory=" + folder.string();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("prometheus-node-exporter", "prometheus-node-exporter", listen.c_str(),
             "--collector.disable-defaults", "--collector.textfile", directory.c_str(),
             "--log.level=warn", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~NodeExporter() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The metrics page; waits for the exporter to listen first.
  std::string Scrape() const {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/metrics";
    ChildResult r = testing_support::RunChild(
        {"curl", "--silent", "--show-error", "--fail", "--retry", "50", "--retry-delay", "0",
         "--retry-connrefused", "--retry-max-time", "30", url});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

struct Printer {
  const char* queue;
  const char* serial;
};
constexpr Printer kPrinters[] = {{"PLM730K", "NV730K0001"}, {"PLM730K-NV730K0002", "NV730K0002"}};

class Metrics : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    for (std::size_t i = 0; i < std::size(kPrinters); ++i) {
      printers_.push_back(std::make_unique<emulator::VirtualUsbPrinter>(
          testbed_, emulator::UsbOptions{.serial = kPrinters[i].serial}));
      const std::string uri = cups.AddVirtualPrinter(kPrinters[i].queue, kPrinters[i].serial);
      testing_support::MarkSettled(program_.path(), uri);
      auto& model = printers_.back()->model();
      // Distinct values per printer and field, pinned against drift.
      for (int field = 1; field <= printer_link::kSensorFields; ++field) {
        const auto kind = printer_link::kSensorRows[field - 1].kind;
        const long long value = kind == printer_link::ReadingKind::kState
                                    ? (field + static_cast<int>(i)) % 2
                                    : 20 + field + 10 * static_cast<long long>(i);
        model.SetSensor(field, value);
      }
      for (int counter = 1; counter <= printer_link::kCounters; ++counter) {
        model.SetCounter(counter, 12345 * counter + 7 * static_cast<long long>(i));
      }
    }
    // A queue whose printer is not plugged in, with a serial number that
    // needs escaping in a label.
    cups.AddQueue("PLM730K-gone", "NORV PLM730K", "usb://NORV/PLM730K?serial=A%22B%5CC");
  }

  ChildResult Cli(const std::string& args, const std::string& umask = "022") {
    testing_support::ChildOptions options;
    options.env = {"PRINTER", "LPDEST", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME"};
    options.cwd = home_.path();
    return testing_support::RunShell(
        "umask " + umask + "; " + (testing_support::BuildProgramFolder() / "tessera-cli").string() +
            " " + args,
        options);
  }

  // The sample's key as Samples() makes it; `extra` is one more label.
  static std::string Key(const std::string& name, const Printer& p,
                         const std::string& extra_name = {}, const std::string& extra = {}) {
    std::map<std::string, std::string> labels = {{"queue", p.queue}, {"serial", p.serial}};
    if (!extra_name.empty()) labels[extra_name] = extra;
    std::string joined;
    for (const auto& [label, value] : labels) {
      joined += (joined.empty() ? "" : ",") + label + "=\"" + value + "\"";
    }
    return name + "{" + joined + "}";
  }

  emulator::Testbed testbed_;
  std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers_;
  testing_support::ScratchProgramFolder program_{"libWirelet.so"};
  testing_support::ScratchFolder home_{"home"};
  testing_support::ScratchFolder textfiles_{"textfiles"};
};

TEST_F(Metrics, ScrapedValuesAreThePrintersReadings) {
  // As installed: the exporter's file is a link to an empty file in the
  // service's folder, and the service runs with a strict umask.
  testing_support::ScratchFolder service("service");
  const fs::path file = service.Write("tessera.prom", "");
  // A mode the exporter could not read is mended too.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(file, textfiles_ / "tessera.prom");
  ChildResult r = Cli("metrics -o " + (textfiles_ / "tessera.prom").string(), "077");
  // The queue without its printer is down: status 3, the file written.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out,
            "PLM730K\tNV730K0001\tok\tread\n"
            "PLM730K-NV730K0002\tNV730K0002\tok\tread\n"
            "PLM730K-gone\tA\"B\\C\tfailed\t" +
                r.out.substr(r.out.rfind('\t') + 1));
  EXPECT_TRUE(fs::is_symlink(textfiles_ / "tessera.prom"));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  NodeExporter exporter(textfiles_.path());
  const std::string page = exporter.Scrape();
  const auto scraped = Samples(page);
  EXPECT_EQ(At(scraped, "node_textfile_scrape_error"), 0) << page;
  for (std::size_t i = 0; i < std::size(kPrinters); ++i) {
    const Printer& p = kPrinters[i];
    SCOPED_TRACE(p.queue);
    const auto sensors = printers_[i]->model().Sensors();
    const auto counters = printers_[i]->model().Counters();
    EXPECT_EQ(At(scraped, Key("tessera_printer_up", p)), 1);
    EXPECT_EQ(At(scraped, Key("tessera_printer_busy", p)), 0);
    for (std::size_t f = 0; f < sensors.size(); ++f) {
      const auto value = static_cast<double>(sensors[f]);
      const auto& row = printer_link::kSensorRows[f];
      const std::string label = row.name;
      switch (row.kind) {
        case printer_link::ReadingKind::kTemperature:
          EXPECT_EQ(At(scraped, Key("tessera_temperature_celsius", p, "sensor", label)), value);
          break;
        case printer_link::ReadingKind::kVoltage:
          EXPECT_DOUBLE_EQ(At(scraped, Key("tessera_voltage_volts", p, "sensor", label)),
                           value / 10);
          break;
        default:
          EXPECT_EQ(At(scraped, Key("tessera_sensor_on", p, "sensor", label)), value);
      }
    }
    for (std::size_t c = 0; c < counters.size(); ++c) {
      const auto value = static_cast<double>(counters[c]);
      const auto& row = printer_link::kCounterRows[c];
      const std::string label = row.name;
      if (row.kind == printer_link::ReadingKind::kDistance) {
        // Tenths of a kilometre, in metres.
        EXPECT_EQ(At(scraped, Key("tessera_travel_meters_total", p, "counter", label)),
                  value * 100);
      } else {
        EXPECT_EQ(At(scraped, Key("tessera_usage_total", p, "counter", label)), value);
      }
    }
    EXPECT_GT(At(scraped, Key("tessera_read_duration_seconds", p)), 0);
    EXPECT_GT(At(scraped, Key("tessera_last_success_timestamp_seconds", p)), 1.7e9);
  }
  const Printer gone = {"PLM730K-gone", "A\\\"B\\\\C"};
  EXPECT_EQ(At(scraped, Key("tessera_printer_up", gone)), 0);
  EXPECT_EQ(At(scraped, Key("tessera_printer_busy", gone)), 0);
  EXPECT_EQ(scraped.count(Key("tessera_last_success_timestamp_seconds", gone)), 0u);

  // promtool has nothing at all to say about the file.
  ChildResult lint = testing_support::RunShell("promtool check metrics < " + file.string());
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.out + lint.err, "");
}

TEST_F(Metrics, AFailedReadKeepsTheLastSuccess) {
  const fs::path file = textfiles_ / "tessera.prom";
  ASSERT_EQ(Cli("metrics -p PLM730K -p PLM730K-NV730K0002 -o " + file.string()).status, 0);
  const auto first = Samples(textfiles_.Read("tessera.prom"));
  printers_[1]->Unplug();
  ChildResult r = Cli("metrics -p PLM730K -p PLM730K-NV730K0002 -o " + file.string());
  EXPECT_EQ(r.status, 3) << r.err;
  const auto second = Samples(textfiles_.Read("tessera.prom"));
  const std::string last = "tessera_last_success_timestamp_seconds";
  EXPECT_EQ(At(second, Key("tessera_printer_up", kPrinters[1])), 0);
  EXPECT_EQ(At(second, Key(last, kPrinters[1])), At(first, Key(last, kPrinters[1])));
  EXPECT_GE(At(second, Key(last, kPrinters[0])), At(first, Key(last, kPrinters[0])));
  // Readings of a printer that was not read are left out, not repeated.
  EXPECT_EQ(second.count(Key("tessera_usage_total", kPrinters[1], "counter", "Cut_Counter")), 0u);

  // A value that is no number (an edited file) is not taken over.
  textfiles_.Write("tessera.prom", Key(last, kPrinters[1]) + " 17 junk\n");
  EXPECT_EQ(Cli("metrics -p PLM730K -p PLM730K-NV730K0002 -o " + file.string()).status, 3);
  EXPECT_EQ(Samples(textfiles_.Read("tessera.prom")).count(Key(last, kPrinters[1])), 0u);
}

TEST_F(Metrics, ChoosingPrinters) {
  // Without -o the metrics alone go to standard output.
  ChildResult r = Cli("metrics --all");
  EXPECT_EQ(r.status, 0) << r.err;
  const auto samples = Samples(r.out);
  EXPECT_EQ(samples.count(Key("tessera_printer_up", kPrinters[0])), 1u);
  EXPECT_EQ(samples.count("tessera_printer_up{queue=\"PLM730K-gone\",serial=\"A\\\"B\\\\C\"}"), 0u);
  // A queue named twice is read once: a series twice is no valid file.
  r = Cli("metrics -p PLM730K -p plm730k");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string up = Key("tessera_printer_up", kPrinters[0]) + " 1\n";
  EXPECT_EQ(r.out.find(up), r.out.rfind(up)) << r.out;
  EXPECT_EQ(Cli("metrics --all -p PLM730K").status, 2);
  EXPECT_EQ(Cli("metrics -p nosuchqueue").status, 3);
}

TEST_F(Metrics, APrinterHeldElsewhereIsBusy) {
  const fs::path file = textfiles_ / "tessera.prom";
  const std::string both = "metrics -p PLM730K -p PLM730K-NV730K0002 -o " + file.string();
  ASSERT_EQ(Cli(both).status, 0);
  const auto before = Samples(textfiles_.Read("tessera.prom"));
  // This process holds the first printer, as a Tessera window would.
  printer_link::WireletLink holder;
  ASSERT_TRUE(holder.Bind(testing_support::BuildProgramFolder() / "libWirelet.so"));
  const auto id = holder.ContainerId(kPrinters[0].queue);
  ASSERT_TRUE(id);
  ASSERT_EQ(holder.Open(id->c_str()), 0);
  ChildResult r = Cli(both);
  holder.Close();
  // Busy is no error; the other printer is read as ever.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("PLM730K\tNV730K0001\tbusy\t", 0), 0u) << r.out;
  const std::string text = textfiles_.Read("tessera.prom");
  const auto after = Samples(text);
  EXPECT_EQ(At(after, Key("tessera_printer_busy", kPrinters[0])), 1);
  EXPECT_EQ(At(after, Key("tessera_printer_up", kPrinters[0])), 0);
  EXPECT_EQ(At(after, Key("tessera_printer_up", kPrinters[1])), 1);
  const std::string last = "tessera_last_success_timestamp_seconds";
  EXPECT_EQ(At(after, Key(last, kPrinters[0])), At(before, Key(last, kPrinters[0])));
  // Whole: every family with its help, every line ended.
  ChildResult lint = testing_support::RunShell("promtool check metrics < " + file.string());
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.out + lint.err, "");
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
