// Runs the built d88tool as a user would, on D88 files made by the image builder: exact exit
// statuses and files, text where it is short, the JSON document read back as parsed JSON.
// Then d88tool's verdicts are held against what d88cut does on the same files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "d88_image_builder.h"
#include "e2e_config.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using d88test::Bytes;
using d88test::Disk;
using Json = nlohmann::json;

const std::vector<std::string> kLauncher = D88CUT_E2E_LAUNCHER;
const std::string kLineEnd = D88CUT_E2E_LINE_END;

std::string Line(const std::string& text) { return text + kLineEnd; }

std::string Repeat(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

class D88ToolTest : public ::testing::Test {
 protected:
  d88test::ProcessResult Tool(const std::vector<std::string>& args) {
    return Start(D88TOOL_E2E_EXE, args);
  }
  d88test::ProcessResult Cut(const std::vector<std::string>& args) {
    return Start(D88CUT_E2E_EXE, args);
  }
  // `d88tool info --json` (and any further arguments) on disk.d88, parsed.
  Json InfoJson(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("disk.d88");
    const d88test::ProcessResult result = Tool(args);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return Json::parse(result.out, nullptr, false);
  }
  void Put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(d88test::WriteFile(dir_.File(name), bytes));
  }
  std::optional<Bytes> Output(const std::string& name) {
    return d88test::ReadFile(dir_.File(name));
  }
  // The kinds of problems `check --json` reports, with its exit status.
  std::multiset<std::string> ProblemKinds(int& exitStatus) {
    const d88test::ProcessResult result = Tool({"check", "--json", "disk.d88"});
    exitStatus = result.exitStatus;
    const Json document = Json::parse(result.out, nullptr, false);
    std::multiset<std::string> kinds;
    if (document.is_discarded()) return kinds;
    for (const Json& problem : document["problems"]) kinds.insert(problem["kind"]);
    for (const Json& image : document["images"]) {
      for (const Json& problem : image["problems"]) kinds.insert(problem["kind"]);
    }
    return kinds;
  }

  d88test::TempDir dir_{"d88tool e2e"};
  const Disk diskA_ = d88test::DiskA();
  const Disk diskB_ = d88test::DiskB();

 private:
  d88test::ProcessResult Start(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> command = kLauncher;
    command.push_back(exe);
    command.insert(command.end(), args.begin(), args.end());
    d88test::ProcessResult result = d88test::RunProcess(command, dir_.path().string());
    EXPECT_TRUE(result.started) << "could not run " << exe;
    return result;
  }
};

// ---- Command line ----------------------------------------------------------------------

TEST_F(D88ToolTest, UsageErrorsExitWithOneAndAMessage) {
  Put("disk.d88", diskA_.Build());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"dump", "disk.d88"},
      {"info"},
      {"info", "disk.d88", "extra"},
      {"info", "--bogus", "disk.d88"},
      {"read", "disk.d88", "0", "36", "18", "0", "5", "1", "1536"},
      {"read", "disk.d88", "0", "36", "18", "0", "5", "1", "lots", "OUT"},
      {"read", "disk.d88", "0", "164", "18", "0", "5", "1", "1536", "OUT"},
      {"read", "disk.d88", "64", "36", "18", "0", "5", "1", "1536", "OUT"},
      {"read", "disk.d88", "0", "36", "18", "0", "5", "1", "0", "OUT"},
      {"read", "disk.d88", "0", "36", "18", "0", "5", "1", "1536", "OUT", "--range", "1"},
      {"flatten", "disk.d88", "0"},
      {"flatten", "disk.d88", "x", "OUT"},
  };
  for (const auto& args : cases) {
    std::string label;
    for (const std::string& arg : args) label += arg + " ";
    SCOPED_TRACE(label);
    const d88test::ProcessResult result = Tool(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("d88tool: ", 0), 0u) << result.err;
  }
  EXPECT_FALSE(Output("OUT"));
}

TEST_F(D88ToolTest, HelpAndVersion) {
  const d88test::ProcessResult help = Tool({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"Usage: d88tool", "info", "check", "read", "flatten"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const d88test::ProcessResult version = Tool({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("d88tool ", 0), 0u);
  EXPECT_EQ(version.out.substr(version.out.size() - kLineEnd.size()), kLineEnd);
}

TEST_F(D88ToolTest, FileThatCannotBeOpened) {
  std::filesystem::create_directory(dir_.path() / "folder.d88");
  for (const char* file : {"missing.d88", "folder.d88"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", file},
             {"check", file},
             {"read", file, "0", "0", "0", "0", "1", "1", "256", "OUT"},
             {"flatten", file, "0", "OUT"}}) {
      SCOPED_TRACE(args[0] + " " + file);
      const d88test::ProcessResult result = Tool(args);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err.rfind(std::string("d88tool: cannot open ") + file, 0), 0u) << result.err;
    }
  }
  EXPECT_FALSE(Output("OUT"));
}

TEST_F(D88ToolTest, EveryTextLineIsPlainAscii) {
  Disk odd = diskA_;
  odd.name = {'D', 0x82, 0xA0, 0x01, 'x'};
  Put("disk.d88", d88test::Concat({odd.Build(), diskB_.Build(), Bytes(100, 0x83)}));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info", "disk.d88"}, {"info", "--sectors", "disk.d88"}, {"check", "disk.d88"}}) {
    const d88test::ProcessResult result = Tool(args);
    for (unsigned char byte : result.out + result.err) {
      ASSERT_TRUE(byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7F)) << int{byte};
    }
  }
}

// ---- info ------------------------------------------------------------------------------

TEST_F(D88ToolTest, InfoDescribesEveryImageAndItsRecognition) {
  const Bytes a = diskA_.Build();
  const Bytes b = diskB_.Build();
  Put("disk.d88", d88test::Concat({a, b}));
  const Json info = InfoJson();
  ASSERT_FALSE(info.is_discarded());
  EXPECT_EQ(info["file_size"], a.size() + b.size());
  ASSERT_EQ(info["images"].size(), 2u);
  const Json& first = info["images"][0];
  EXPECT_EQ(first["index"], 0);
  EXPECT_EQ(first["offset"], 0);
  EXPECT_EQ(first["disk_size"], a.size());
  EXPECT_EQ(first["media_type"], 0);
  EXPECT_EQ(first["media"], "2D");
  EXPECT_EQ(first["write_protect"], false);
  ASSERT_EQ(first["tracks"].size(), 80u);
  EXPECT_EQ(first["tracks"][0]["index"], 0);
  EXPECT_EQ(first["tracks"][0]["offset"], 688);
  EXPECT_EQ(first["tracks"][0]["sectors"], 16);
  EXPECT_FALSE(first["tracks"][0].contains("records"));
  EXPECT_EQ(first["tracks"][79]["index"], 79);
  const Json& recognition = first["recognition"];
  EXPECT_EQ(recognition["disk_a"]["bytes"], 256);
  EXPECT_EQ(recognition["disk_a"]["sum"], 32976);
  EXPECT_EQ(recognition["disk_b"]["bytes"], 256);
  EXPECT_EQ(recognition["disk_b"]["sum"], d88test::Sum256(diskA_.Find(67, 1)->data));
  EXPECT_EQ(recognition["verdict"], "A");
  EXPECT_EQ(recognition["cut_file"], "MUSIC");
  EXPECT_EQ(recognition["cut_bytes"], 1536);
  EXPECT_EQ(first["problems"], Json::array());
  const Json& second = info["images"][1];
  EXPECT_EQ(second["offset"], a.size());
  EXPECT_EQ(second["recognition"]["verdict"], "B");
  EXPECT_EQ(second["recognition"]["cut_file"], "DRIVER");
  EXPECT_EQ(second["recognition"]["cut_bytes"], 4096);
  EXPECT_EQ(info["problems"], Json::array());

  // The same facts as text.
  const d88test::ProcessResult text = Tool({"info", "disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  for (const char* fact :
       {"2 images", "tracks 0-79: 16 records of 256 bytes", "sum 32976, expected 32976: match",
        "d88cut takes it as Disk A: MUSIC gets 1536 of 1536 bytes",
        "d88cut takes it as Disk B: DRIVER gets 4096 of 4096 bytes", "problems: none"}) {
    EXPECT_NE(text.out.find(fact), std::string::npos) << fact << "\n" << text.out;
  }
}

TEST_F(D88ToolTest, InfoSectorsListsEveryRecordAsTheReadsWalkIt) {
  Disk disk;
  d88test::Sector first;
  first.c = 3;
  first.h = 1;
  first.r = 9;
  first.n = 2;
  first.density = 0x40;
  first.deletedMark = 0x10;
  first.status = 0xA0;
  first.data = Bytes(512, 1);
  d88test::Sector second;
  second.r = 2;
  second.data = Bytes(256, 2);
  disk.tracks[7].sectors = {first, second};
  Put("disk.d88", disk.Build());
  const Json info = InfoJson({"--sectors"});
  ASSERT_FALSE(info.is_discarded());
  const Json& track = info["images"][0]["tracks"][0];
  EXPECT_EQ(track["index"], 7);
  EXPECT_EQ(track["sectors"], 2);
  ASSERT_EQ(track["records"].size(), 2u);
  const Json& record = track["records"][0];
  EXPECT_EQ(record["c"], 3);
  EXPECT_EQ(record["h"], 1);
  EXPECT_EQ(record["r"], 9);
  EXPECT_EQ(record["n"], 2);
  EXPECT_EQ(record["count"], 2);
  EXPECT_EQ(record["density"], 0x40);
  EXPECT_EQ(record["deleted"], 0x10);
  EXPECT_EQ(record["status"], 0xA0);
  EXPECT_EQ(record["data_length"], 512);
  EXPECT_EQ(track["records"][1]["r"], 2);
  EXPECT_EQ(track["records"][1]["data_length"], 256);
}

TEST_F(D88ToolTest, InfoShowsNameMediaAndWriteProtectAsStored) {
  struct Case {
    Bytes name;
    uint8_t mediaType;
    uint8_t writeProtect;
    std::string shown, hex;
    Json media;
    bool writeProtected;
  };
  const Case cases[] = {
      {{'D', 'I', 'S', 'K', ' ', 'A'}, 0x00, 0x00, "DISK A", "4449534b2041", "2D", false},
      {{'A', 0x01, 0xFF, 'b'}, 0x10, 0x10, "A\\x01\\xFFb", "4101ff62", "2DD", true},
      {{}, 0x20, 0x01, "", "", "2HD", true},
      {{'x', 0, 'y'}, 0x30, 0, "x", "78", "1D", false},
      {Bytes(16, '~'), 0x40, 0, std::string(16, '~'), Repeat("7e", 16), "1DD", false},
      {{'Q'}, 0x99, 0, "Q", "51", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Disk disk;
    disk.name = c.name;
    disk.mediaType = c.mediaType;
    disk.writeProtect = c.writeProtect;
    Put("disk.d88", disk.Build());
    const Json info = InfoJson();
    ASSERT_FALSE(info.is_discarded());
    const Json& image = info["images"][0];
    EXPECT_EQ(image["name"], c.shown);
    EXPECT_EQ(image["name_hex"], c.hex);
    EXPECT_EQ(image["media_type"], c.mediaType);
    EXPECT_EQ(image["media"], c.media);
    EXPECT_EQ(image["write_protect"], c.writeProtected);
  }
}

TEST_F(D88ToolTest, InfoSaysWhyADiskIsNotRecognised) {
  // Disk A's identification sector moved to track 40; Disk B's is short; a sum one off.
  Disk moved = diskA_;
  d88test::Sector id = *moved.Find(36, 5);
  moved.RemoveSector(36, 5);
  moved.tracks[40].sectors.push_back(id);
  Disk shortB = diskB_;
  shortB.Find(67, 1)->data.resize(200);
  Disk offByOne = diskA_;
  d88test::TuneSum256(offByOne.Find(36, 5)->data, 32977);
  Put("disk.d88", d88test::Concat({moved.Build(), shortB.Build(), offByOne.Build()}));
  const Json info = InfoJson();
  ASSERT_FALSE(info.is_discarded());
  const Json& a = info["images"][0]["recognition"];
  EXPECT_EQ(a["disk_a"]["bytes"], 0);
  EXPECT_EQ(a["disk_a"]["sum"], nullptr);
  EXPECT_EQ(a["disk_a"]["found_on_tracks"], Json::array({40}));
  EXPECT_EQ(a["verdict"], nullptr);
  EXPECT_EQ(a["cut_file"], nullptr);
  EXPECT_EQ(a["cut_bytes"], 0);
  const Json& b = info["images"][1]["recognition"];
  EXPECT_EQ(b["disk_b"]["bytes"], 200);
  EXPECT_EQ(b["disk_b"]["sum"], nullptr);
  EXPECT_EQ(b["verdict"], nullptr);
  const Json& c = info["images"][2]["recognition"];
  EXPECT_EQ(c["disk_a"]["sum"], 32977);
  EXPECT_EQ(c["verdict"], nullptr);

  const d88test::ProcessResult text = Tool({"info", "disk.d88"});
  for (const char* fact :
       {"0 bytes: not on track 36, but on track 40", "200 bytes, short of a whole sector: no match",
        "sum 32977, expected 32976", "takes it as neither disk"}) {
    EXPECT_NE(text.out.find(fact), std::string::npos) << fact << "\n" << text.out;
  }
}

// ---- check -----------------------------------------------------------------------------

TEST_F(D88ToolTest, CheckPassesAFullyFormattedFile) {
  Put("disk.d88", d88test::Concat({diskA_.Build(), diskB_.Build()}));
  const d88test::ProcessResult result = Tool({"check", "disk.d88"});
  EXPECT_EQ(result.out, Line("disk.d88: 2 images, no problems"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(D88ToolTest, CheckFindsEveryKindOfProblem) {
  struct Case {
    const char* kind;
    Bytes file;
  };
  const Disk plain = d88test::FormattedDisk(3, 2);  // tracks 0 to 3
  std::vector<Case> cases;
  {
    Bytes file = plain.Build();
    file.resize(file.size() + 100, 0);
    cases.push_back({"trailing-bytes", file});
  }
  {
    std::vector<Bytes> images(65, Disk().Build());
    cases.push_back({"too-many-images", d88test::Concat(images)});
  }
  {
    Disk disk = plain;
    disk.diskSize = 0;
    cases.push_back({"disk-size-zero", disk.Build()});
  }
  {
    Disk disk = plain;
    disk.diskSize = static_cast<uint32_t>(plain.Build().size() + 1000);
    cases.push_back({"disk-size-past-file", disk.Build()});
  }
  {
    Disk disk = plain;
    disk.trackOffsets[9] = static_cast<uint32_t>(plain.Build().size() + 1);
    cases.push_back({"track-offset-past-disk", disk.Build()});
  }
  {
    Disk disk = plain;
    disk.trackOffsets[9] = 100;
    cases.push_back({"track-offset-in-header", disk.Build()});
  }
  {
    Disk disk = plain;  // the last track's records claim more than they are
    for (auto& sector : disk.tracks[3].sectors) sector.sectorCount = 20;
    cases.push_back({"walk-past-image", disk.Build()});
  }
  {
    Disk disk = plain;
    disk.tracks[1].sectors[4].sectorCount = 0;
    cases.push_back({"count-zero", disk.Build()});
  }
  {
    Disk disk = plain;
    disk.tracks[1].sectors[4].sectorCount = 15;
    cases.push_back({"count-mismatch", disk.Build()});
  }
  {
    Disk disk = plain;
    disk.tracks[2].sectors[0].data.resize(128);
    cases.push_back({"size-mismatch", disk.Build()});
  }
  {
    const Bytes file = plain.Build();
    cases.push_back({"record-truncated", d88test::Slice(file, 0, file.size() - 10)});
  }
  {
    Disk disk = plain;
    disk.tracks[2].sectors[5].r = 3;
    cases.push_back({"duplicate-id", disk.Build()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Put("disk.d88", c.file);
    int exitStatus = -1;
    const std::multiset<std::string> kinds = ProblemKinds(exitStatus);
    EXPECT_EQ(exitStatus, 2);
    EXPECT_GE(kinds.count(c.kind), 1u) << [&] {
      std::string all;
      for (const std::string& kind : kinds) all += kind + " ";
      return all;
    }();
    const d88test::ProcessResult text = Tool({"check", "disk.d88"});
    EXPECT_EQ(text.exitStatus, 2);
    EXPECT_NE(text.out.find(std::string(": ") + c.kind + ": "), std::string::npos) << text.out;
  }
}

TEST_F(D88ToolTest, CheckNamesWhereAProblemIs) {
  Disk disk = d88test::FormattedDisk(3, 2);
  disk.tracks[2].sectors[0].data.resize(128);
  Put("disk.d88", d88test::Concat({Disk().Build(), disk.Build()}));
  const d88test::ProcessResult result = Tool({"check", "disk.d88"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out,
            Line("image 1 track 2 record 1: size-mismatch: data length 128 is not 256 (128 << 1)") +
                Line("disk.d88: 2 images, 1 problem"));
}

TEST_F(D88ToolTest, CheckListsTheFirstFewOfATracksManyProblemsAndCountsTheRest) {
  Disk disk;
  for (uint8_t r = 1; r <= 40; ++r) {
    d88test::Sector sector;
    sector.r = r;
    sector.data = Bytes(128, r);  // size code 1 asks for 256
    disk.tracks[0].sectors.push_back(sector);
  }
  Put("disk.d88", disk.Build());
  const d88test::ProcessResult result = Tool({"check", "--json", "disk.d88"});
  EXPECT_EQ(result.exitStatus, 2);
  const Json document = Json::parse(result.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  const Json& problems = document["images"][0]["problems"];
  ASSERT_EQ(problems.size(), 17u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(problems[i]["record"], i + 1);
  EXPECT_EQ(problems[16]["kind"], "size-mismatch");
  EXPECT_EQ(problems[16]["record"], nullptr);
  EXPECT_EQ(problems[16]["message"], "and 24 more records of this track, not listed one by one");
}

// ---- read and flatten ------------------------------------------------------------------

TEST_F(D88ToolTest, ReadGivesWhatD88CutCuts) {
  Put("disk.d88", d88test::Concat({diskA_.Build(), diskB_.Build()}));
  ASSERT_EQ(Cut({"disk.d88"}).exitStatus, 0);
  const d88test::ProcessResult music =
      Tool({"read", "disk.d88", "0", "36", "18", "0", "5", "1", "1536", "music.raw"});
  EXPECT_EQ(music.exitStatus, 0);
  EXPECT_EQ(music.out + music.err, "");
  EXPECT_EQ(Output("music.raw"), Output("MUSIC"));
  const d88test::ProcessResult driver =
      Tool({"read", "disk.d88", "1", "67", "33", "1", "1", "1", "4096", "driver.raw"});
  EXPECT_EQ(driver.exitStatus, 0);
  EXPECT_EQ(Output("driver.raw"), Output("DRIVER"));
  // A sector range of 5 to 8 steps from sector 8 to sector 5 of the next track.
  const d88test::ProcessResult ranged = Tool({"read", "disk.d88", "0", "36", "18", "0", "7", "1",
                                              "1024", "ranged.raw", "--range", "5", "8"});
  EXPECT_EQ(ranged.exitStatus, 0);
  EXPECT_EQ(Output("ranged.raw"), d88test::Concat({d88test::SectorRun(diskA_, 36, 7, 2),
                                                   d88test::SectorRun(diskA_, 37, 5, 2)}));
}

TEST_F(D88ToolTest, ReadThatStopsShortOrReadsNothing) {
  Disk disk = diskA_;
  disk.RemoveSector(36, 8);
  Put("disk.d88", disk.Build());
  const d88test::ProcessResult partial =
      Tool({"read", "disk.d88", "0", "36", "18", "0", "5", "1", "1536", "OUT"});
  EXPECT_EQ(partial.exitStatus, 0);
  EXPECT_EQ(partial.out, "");
  EXPECT_EQ(partial.err,
            Line("d88tool: only 768 of 1536 bytes could be read in whole sectors from image 0 "
                 "track 36 sector (18, 0, 5, 1); the rest of OUT is zero"));
  Bytes expected = d88test::SectorRun(disk, 36, 5, 3);
  expected.resize(1536, 0);
  EXPECT_EQ(Output("OUT"), expected);

  const d88test::ProcessResult nothing =
      Tool({"read", "disk.d88", "0", "36", "18", "0", "8", "1", "256", "NONE"});
  EXPECT_EQ(nothing.exitStatus, 2);
  EXPECT_EQ(nothing.err, Line("d88tool: nothing could be read in whole sectors from image 0 "
                              "track 36 sector (18, 0, 8, 1); NONE was not written"));
  EXPECT_FALSE(Output("NONE"));

  const d88test::ProcessResult noImage =
      Tool({"read", "disk.d88", "1", "36", "18", "0", "5", "1", "256", "NONE"});
  EXPECT_EQ(noImage.exitStatus, 1);
  EXPECT_EQ(noImage.err, Line("d88tool: disk.d88 holds no image 1 (it holds 1)"));
  EXPECT_FALSE(Output("NONE"));
}

TEST_F(D88ToolTest, NeverOverwritesTheD88File) {
  const Bytes file = diskA_.Build();
  Put("disk.d88", file);
  const std::string refused =
      Line("d88tool: disk.d88 is the D88 file being read; it was not overwritten");
  const d88test::ProcessResult read =
      Tool({"read", "disk.d88", "0", "36", "18", "0", "5", "1", "1536", "disk.d88"});
  EXPECT_EQ(read.exitStatus, 1);
  EXPECT_EQ(read.err, refused);
  const d88test::ProcessResult flatten = Tool({"flatten", "disk.d88", "0", "disk.d88"});
  EXPECT_EQ(flatten.exitStatus, 1);
  EXPECT_EQ(flatten.err, refused);
  EXPECT_EQ(Output("disk.d88"), file);
}

TEST_F(D88ToolTest, FlattenWritesTracksInOrderAndSectorsByNumber) {
  // Sectors stored in reverse order come out by R; the second image is the one flattened.
  Disk disk = d88test::FormattedDisk(0x21, 3);
  for (auto& [index, track] : disk.tracks) {
    std::reverse(track.sectors.begin(), track.sectors.end());
  }
  Put("disk.d88", d88test::Concat({diskA_.Build(), disk.Build()}));
  const d88test::ProcessResult result = Tool({"flatten", "disk.d88", "1", "flat.img"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out + result.err, "");
  Bytes expected;
  for (int32_t track = 0; track < 6; ++track) {
    const Bytes run = d88test::SectorRun(d88test::FormattedDisk(0x21, 3), track, 1, 16);
    expected.insert(expected.end(), run.begin(), run.end());
  }
  EXPECT_EQ(Output("flat.img"), expected);
}

TEST_F(D88ToolTest, FlattenRefusesAnIrregularDiskUnlessForced) {
  Disk disk = d88test::FormattedDisk(0x22, 2);  // tracks 0 to 3
  disk.RemoveSector(1, 7);
  disk.tracks.erase(2);
  disk.tracks[3].sectors[0].data.resize(100);
  Put("disk.d88", disk.Build());
  const d88test::ProcessResult refused = Tool({"flatten", "disk.d88", "0", "flat.img"});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            Line("d88tool: image 0 does not fit 4 tracks of 16 sectors of 256 bytes: track 1 "
                 "sector 7 is missing (3 misfits in all); --force writes it with every gap "
                 "zero-filled. flat.img was not written"));
  EXPECT_FALSE(Output("flat.img"));

  const d88test::ProcessResult forced = Tool({"flatten", "--force", "disk.d88", "0", "flat.img"});
  EXPECT_EQ(forced.exitStatus, 0);
  EXPECT_EQ(forced.err, Line("d88tool: gap: track 1 sector 7 is missing") +
                            Line("d88tool: gap: track 2 is missing") +
                            Line("d88tool: gap: track 3 sector 1 holds 100 bytes, not 256"));
  const Disk original = d88test::FormattedDisk(0x22, 2);
  Bytes expected = d88test::SectorRun(original, 0, 1, 16);
  for (uint8_t r = 1; r <= 16; ++r) {
    const Bytes sector = r == 7 ? Bytes(256, 0) : d88test::SectorRun(original, 1, r, 1);
    expected.insert(expected.end(), sector.begin(), sector.end());
  }
  expected.resize(expected.size() + 16 * 256, 0);
  Bytes shortSector = d88test::Slice(d88test::SectorRun(original, 3, 1, 1), 0, 100);
  shortSector.resize(256, 0);
  expected.insert(expected.end(), shortSector.begin(), shortSector.end());
  const Bytes rest = d88test::SectorRun(original, 3, 2, 15);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Output("flat.img"), expected);
}

// ---- Agreement with d88cut -------------------------------------------------------------

// What d88cut must print for a file, worked out from d88tool's report alone.
std::string ExpectedCutOutput(const Json& info) {
  std::string out;
  for (const Json& image : info["images"]) {
    const Json& recognition = image["recognition"];
    if (recognition["verdict"].is_null()) continue;
    const std::string letter = recognition["verdict"];
    out += Line("Disk " + letter + " \x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5\x82\xBD.");
    if (recognition["cut_bytes"] > 0) {
      out += Line("cutting ... " + recognition["cut_file"].get<std::string>());
    }
  }
  return out;
}

TEST_F(D88ToolTest, VerdictsAgreeWithD88Cut) {
  Disk withoutTrack36 = diskB_;
  withoutTrack36.tracks.erase(36);
  Disk bWithoutA = diskB_;
  bWithoutA.RemoveSector(36, 5);
  Disk shortA = diskA_;
  shortA.Find(36, 5)->data.resize(128);
  Disk partial = d88test::DiskA(0xA3);
  for (uint8_t r = 8; r <= 10; ++r) partial.RemoveSector(36, r);
  Disk both = d88test::DiskA();
  d88test::TuneSum256(both.Find(67, 1)->data, 35824);
  Disk zero = diskA_;
  zero.diskSize = 0;
  Disk blank = diskB_;
  blank.tracks.erase(36);
  blank.tracks.erase(67);
  Disk idOnly = diskA_;  // the identification sector is whole, the rest of the cut is not
  for (uint8_t r = 6; r <= 10; ++r) idOnly.RemoveSector(36, r);
  const std::vector<std::vector<Bytes>> files = {
      {diskA_.Build(), diskB_.Build()},
      {withoutTrack36.Build(), diskA_.Build()},
      {diskA_.Build(), bWithoutA.Build()},
      {diskA_.Build(), shortA.Build()},
      {diskA_.Build(), partial.Build()},
      {both.Build()},
      {zero.Build()},
      {diskB_.Build(), blank.Build()},
      {idOnly.Build(), d88test::FormattedDisk(5).Build()},
      {},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    std::filesystem::remove(dir_.path() / "MUSIC");
    std::filesystem::remove(dir_.path() / "DRIVER");
    Put("disk.d88", d88test::Concat(files[i]));
    const Json info = InfoJson();
    ASSERT_FALSE(info.is_discarded());
    const d88test::ProcessResult cut = Cut({"disk.d88"});
    EXPECT_EQ(cut.out, ExpectedCutOutput(info));
    // Every short cut that d88tool counts is one that d88cut reports.
    size_t shortCuts = 0;
    for (const Json& image : info["images"]) {
      const Json& recognition = image["recognition"];
      if (!recognition["verdict"].is_null() &&
          recognition["cut_bytes"] != recognition["cut_length"]) {
        ++shortCuts;
      }
    }
    size_t reported = 0;
    for (size_t at = cut.err.find("d88cut: MUSIC: "); at != std::string::npos;
         at = cut.err.find("d88cut: MUSIC: ", at + 1)) {
      ++reported;
    }
    for (size_t at = cut.err.find("d88cut: DRIVER: "); at != std::string::npos;
         at = cut.err.find("d88cut: DRIVER: ", at + 1)) {
      ++reported;
    }
    EXPECT_EQ(reported, shortCuts) << cut.err;
  }
}

}  // namespace
