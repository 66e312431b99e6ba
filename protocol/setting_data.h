// The setting record: every operating setting of the two-head printer, and
// the bookkeeping the tool keeps around it (target print queue, energy
// choice, layout version, limit ranges, clamp counter).
//
// Arrays per print block have two elements: [0] print block 1, [1] print
// block 2. Values with one decimal (mm, s, thresholds) travel as tenths,
// CarrierSpeed (percent, two decimals) as hundredths: the "integer form".
// Values that come from the printer or from a file are clamped into their
// accepted ranges, never refused.
//
// The record is a plain value type: all fields are public, it is read and
// written directly by the windows, and it has no locks (window thread only).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {
class Profile;
}

namespace protocol {

class CSettingData {
 public:
  // Result of reply decoding (and, always OK, of limit loading).
  enum ESTATUS : int32_t {
    NG = -1,      // rejected: the input cannot be used
    OK = 0,       // all read and complete
    WARNING = 1,  // read, but something was missing, surplus or unknown
  };

  using PerBlockF = std::array<float, 2>;
  using PerBlockI16 = std::array<int16_t, 2>;
  using PerBlockU8 = std::array<uint8_t, 2>;
  using PerStepF = std::array<std::array<float, 5>, 2>;      // [block][step 1..5]
  using PerStepI16 = std::array<std::array<int16_t, 5>, 2>;  // [block][step 1..5]

  // Fields in their fixed order. Accepted ranges are in stored units; the
  // integer form is given where it differs.
  uint8_t SensorSelect = 0;           // 0 reflective, 1 transmissive, 2 label size (gap ignored)
  uint8_t PrintSpeed = 1;             // speed pair with PrintData: 1/0 high, 1/1 medium,
                                      // 0/1 low, 0/0 invalid; 0..1
  uint8_t PrintDirection = 0;         // 0 head first, 1 tail first
  uint8_t PrintData = 1;              // see PrintSpeed; 0..1
  uint8_t RibbonWidth = 0;            // 0 ribbon 167 mm, 1 ribbon 100 mm
  uint8_t SeparationLabelSensor = 0;  // peeled-label sensor 0 off, 1 on
  uint8_t SuspectedLabeler = 0;       // pseudo labeler 0 off, 1 on
  uint8_t PrintMode = 0;              // 0 continuous, 1 cut, 2 peel auto, 3 peel manual
  uint8_t Labeler = 0;                // labeler type 1..4 as 0..3
  PerBlockF PositionRevisionDirectionX{};       // mm, -99.9..99.9 (tenths)
  PerBlockF PositionRevisionDirectionY{};       // mm, -99.9..99.9 (tenths)
  PerStepF Continuous{};                        // start position, labels 1..5, mm, -99.9..99.9
  float PositionRevision_Cut = 0.0F;            // mm, -99.9..99.9
  float PositionRevision_Detachment = 0.0F;     // peel position, mm, -99.9..99.9
  float PositionRevision_Stop = 0.0F;           // mm, -99.9..99.9
  float PositionRevision_PaperFeedStop = 0.0F;  // mm, -99.9..99.9
  float BackFeed = 0.0F;                        // mm, -99.9..99.9
  PerBlockI16 PrintConcentration{};             // density step, -30..30
  PerBlockI16 Ribbon_Rewinding{};               // ribbon torque, supply side, -99..99
  PerBlockI16 Ribbon_Winding{};                 // ribbon torque, take-up side, -99..99
  int16_t Tension_Winding = 0;                  // -99..99
  int16_t Tension_Back = 0;                     // -99..99
  PerBlockU8 RibbonSaving{1, 1};                // 0 off, 1 on
  PerBlockI16 RibbonBack{};                     // 0..30
  float Threshold_Gap = 0.0F;                   // 0.0..3.3 (tenths)
  float Threshold_Reflection = 0.0F;            // 0.0..3.3 (tenths)
  float Threshold_Penetration = 0.0F;           // 0.0..3.3 (tenths)
  int16_t CutNumber = 0;                        // labels between cuts, 0..999
  float SeparationWaitTime = 0.0F;              // s, 0.0..9.9 (tenths)
  float CarrierSpeed = 0.0F;                    // %, -5.00..5.00 (hundredths)
  PerStepI16 HighCont{};                        // print energies, 0..9999
  PerStepI16 MediumCont{};                      // 0..9999
  PerStepI16 LowCont{};                         // 0..9999
  PerStepI16 ReserveCont{};                     // -9999..9999
  std::array<int16_t, 16> Reserve{};            // reserved 1..16, -999..999
  std::string PrinterName;                      // target print queue; not encoded
  std::string PrintEnergySelect;                // paper name in the energy table (UTF-8)
  uint8_t LabelStepOver = 0;                    // printing across labels 0 off, 1 on
  uint8_t JobCut = 0;                           // cut after each job 0 off, 1 on
  int16_t Version = 6;                          // setting layout version, 0..9999
  int16_t LabelSelectNo = 0;                    // kept only
  uint32_t RibbonType_Head1 = 0;                // energy record serial number, 0 none, 0..9999
  uint32_t RibbonType_Head2 = 0;                // 0..9999
  int16_t LabelWidth = 0;                       // mm, 0..200
  uint8_t LabelMode = 0;                        // 0 wound outside, 1 wound inside, 2 fanfold
  uint8_t MountRewindSensor = 0;                // liner take-up sensor 0 off, 1 on
  int16_t MountRewindTorque = 0;                // -99..99
  int32_t OutOfRange = 0;                       // values the last reply decoding clamped
  PerBlockI16 LimitRange_PrintConcentration{10, 10};  // L: -L..L, 0..30
  PerBlockI16 LimitRange_Ribbon_Rewinding{10, 10};    // 0..99
  PerBlockI16 LimitRange_Ribbon_Winding{10, 10};      // 0..99
  int16_t LimitRange_Tension_Winding = 3;             // 0..99
  int16_t LimitRange_Tension_Back = 3;                // 0..99
  PerBlockI16 LimitRange_RibbonBack{};                // L: 0..L, 0..30
  int16_t LimitRange_MountRewindTorque = 3;           // 0..99
  std::string LimitRange_Name;                        // " - " and the limit set's name, or empty
  uint8_t PasswordSkip = 0;  // 1: the detail window opens without the entry dialog

  CSettingData() = default;
  bool operator==(const CSettingData&) const = default;

  // A new record with every field copied.
  CSettingData Clone() const { return *this; }

  // Clamps `data` into MinValue..MaxValue in place (upper bound tested
  // first); 1 when the value was changed, 0 when it was already inside.
  static int32_t CheckRange(int32_t& data, int32_t MinValue, int32_t MaxValue);
  static int32_t CheckRange(int16_t& data, int16_t MinValue, int16_t MaxValue);
  static int32_t CheckRange(int16_t& data, int16_t MinValue, int32_t MaxValue);
  static int32_t CheckRange(int16_t& data, int32_t MinValue, int16_t MaxValue);
  static int32_t CheckRange(int16_t& data, int32_t MinValue, int32_t MaxValue);

  // --- Setting commands (the printer's reply has the same layout) ---------
  // ESC 'F' main command: 499 bytes for a record within its ranges.
  std::string CreateSendData() const;
  // ESC 'G' extension command: 207 bytes for a record within its ranges.
  std::string CreateExtensionSendData() const;

  // --- Reply decoding -------------------------------------------------------
  // Decodes the printer's whole settings reply (text up to the first zero
  // byte) into this record, which should be fresh (defaults). Sets
  // OutOfRange to the number of clamped values. NG: no usable main block
  // (callers discard the record); WARNING: items missing, surplus, unknown
  // or no extension block; OK: everything expected was there.
  ESTATUS SetRecvData(std::string_view data);
  // One block without its leading ESC: 'F...' or 'G...'.
  ESTATUS PrinterCommandAnalyze(std::string_view data);
  ESTATUS ExtensionPrinterCommandAnalyze(std::string_view data);
  // Reads field `index` of one item's fields (buff[0] is the item number),
  // clamped to min..max in integer form; a clamp raises OutOfRange. Fails
  // with kNotFound when the item has no such field and with kInvalidInput
  // when the field is not a decimal integer (which ends the block: NG).
  platform::Result<int32_t> GetValueFromRecvData(std::span<const std::string_view> buff,
                                                 int32_t index, int32_t min, int32_t max);

  // --- Limit ranges ---------------------------------------------------------
  // Reads "Limit.ini" (section "LimitRange") into the limit fields,
  // LimitRange_Name and PasswordSkip. A missing file or a folder changes
  // nothing. Always OK.
  ESTATUS LoadLimitRange(const std::filesystem::path& filename);
  // Takes the eleven limits, LimitRange_Name and PasswordSkip of `limit`.
  void CopyLimitRange(const CSettingData& limit);
  // Pulls the eleven fenced values into their limits. `errormessage` gets a
  // line break ("\n") and the label of each changed value, in fixed order;
  // 1 when something changed, else 0.
  int32_t CheckLimitRange(std::string& errormessage);
  // One limit key: text of at most 9 characters, `RangeValue` when absent
  // or empty, else its leading integer without sign, clamped to 0..MaxValue.
  static int16_t GetLimitRangeProfileToInt(const std::filesystem::path& wfname,
                                           std::string_view Section, std::string_view Key,
                                           int16_t MaxValue, int16_t RangeValue);
  static int16_t GetLimitRangeProfileToInt(const platform::Profile& profile,
                                           std::string_view Section, std::string_view Key,
                                           int16_t MaxValue, int16_t RangeValue);

  // --- Setting files --------------------------------------------------------
  // A new record read from a setting file; never fails (a missing or
  // unreadable file reads as a file without keys).
  static CSettingData Load(const std::filesystem::path& filename);
  static CSettingData Load(const platform::Profile& profile);
  // Writes every stored setting and the "SendData" fingerprint into
  // `filename`, keeping keys it does not know. All keys go in one atomic
  // replace; on failure the old file stays as it was and the error returns.
  static platform::Result<void> Save(const std::filesystem::path& filename,
                                     const CSettingData& cSettingData);
  // Writes the keys into an in-memory profile (what Save does before the
  // file is replaced).
  static void Save(platform::Profile& profile, const CSettingData& cSettingData);

  // Reads a key as text of at most 9 characters ("0" when absent), takes its
  // leading decimal integer (0 if none) and clamps it to MinValue..MaxValue.
  static int32_t GetProfileToInt(const std::filesystem::path& wfname, std::string_view Section,
                                 std::string_view Key, int32_t MinValue, int32_t MaxValue);
  static int32_t GetProfileToInt(const platform::Profile& profile, std::string_view Section,
                                 std::string_view Key, int32_t MinValue, int32_t MaxValue);
  // The key's text cut to `maxlength` characters (code points); empty when absent.
  static std::string GetProfileToChar(const std::filesystem::path& wfname, std::string_view Section,
                                      std::string_view Key, std::size_t maxlength);
  static std::string GetProfileToChar(const platform::Profile& profile, std::string_view Section,
                                      std::string_view Key, std::size_t maxlength);
  // Writes one key (atomically): integers as "%d", a float rounded with
  // "%.0f" (the caller scales it), text (UTF-8) as it is.
  static platform::Result<void> WriteProfileValue(const std::filesystem::path& wfname,
                                                  std::string_view Section, std::string_view Key,
                                                  uint8_t val);
  static platform::Result<void> WriteProfileValue(const std::filesystem::path& wfname,
                                                  std::string_view Section, std::string_view Key,
                                                  int16_t val);
  static platform::Result<void> WriteProfileValue(const std::filesystem::path& wfname,
                                                  std::string_view Section, std::string_view Key,
                                                  int32_t val);
  static platform::Result<void> WriteProfileValue(const std::filesystem::path& wfname,
                                                  std::string_view Section, std::string_view Key,
                                                  uint32_t val);
  static platform::Result<void> WriteProfileValue(const std::filesystem::path& wfname,
                                                  std::string_view Section, std::string_view Key,
                                                  float val);
  static platform::Result<void> WriteProfileValue(const std::filesystem::path& wfname,
                                                  std::string_view Section, std::string_view Key,
                                                  std::string_view val);
};

// Integer form of a value in steps of 1/scale (10 or 100): value x scale,
// rounded to the nearest integer with halves away from zero, saturated to
// the int32 range (NaN gives 0).
int32_t IntegerForm(float value, int32_t scale);

}  // namespace protocol
