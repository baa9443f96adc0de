// d88tool's ls and get, and the file system in check and info, run as a user would on
// N88-BASIC disks the image builder writes: the JSON read back as parsed data and compared
// with what the builder saved, the files written compared byte for byte, text and messages
// compared exactly.

#include <gtest/gtest.h>

#include <algorithm>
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
using d88test::N88Disk;
using d88test::N88Media;
using d88test::N88Name;
using Json = nlohmann::json;

const std::vector<std::string> kLauncher = D88CUT_E2E_LAUNCHER;
const std::string kLineEnd = D88CUT_E2E_LINE_END;

std::string Line(const std::string& text) { return text + kLineEnd; }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Padded(Bytes bytes) {
  bytes.resize(bytes.empty() ? 256 : (bytes.size() + 255) / 256 * 256, 0);
  return bytes;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    const char* digits = "0123456789abcdef";
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// What a disk of each layout holds once Files() is saved on it.
struct Saved {
  Bytes name;  // the 9 raw bytes
  std::string decoded;
  uint8_t attribute;
  const char* kind;
  Bytes content;  // what get writes
  Bytes stored;   // what get --raw writes
  std::optional<int32_t> load;
  std::optional<int32_t> end;
};

std::vector<Saved> Files(int32_t clusterBytes) {
  const Bytes ascii = Text("10 PRINT \"HELLO\"\r\n20 END\r\n");
  Bytes asciiStored = ascii;
  asciiStored.push_back(0x1A);
  Bytes machine = {0x00, 0xC0, 0x0F, 0xC0};
  const Bytes code = d88test::PatternData(2, 0, 0, 16);
  machine.insert(machine.end(), code.begin(), code.end());
  Bytes machineStored = machine;
  machineStored.push_back(0xEE);  // past the end address: not part of the content
  const Bytes basic = d88test::PatternData(1, 0, 0, clusterBytes + 300);
  const Bytes fragmented = d88test::PatternData(3, 0, 0, 2 * clusterBytes + 1);
  return {
      {N88Name("HELLO", "ASC"), "HELLO.ASC", 0x00, "ascii", ascii, Padded(asciiStored), {}, {}},
      {N88Name("PROG"), "PROG", 0x90, "basic", Padded(basic), Padded(basic), {}, {}},
      {N88Name("CODE", "BIN"), "CODE.BIN", 0x01, "machine", machine, Padded(machineStored), 0xC000,
       0xC00F},
      {N88Name("FRAG"), "FRAG", 0xA0, "basic", Padded(fragmented), Padded(fragmented), {}, {}},
      {N88Name("\xB6\xC0\xB6\xC5", "\xC3\xDE"),
       "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85.\xEF\xBE\x83\xEF\xBE\x9E",  // half-width
                                                                                     // katakana,
                                                                                     // decoded
       0x40,
       "ascii",
       ascii,
       Padded(asciiStored),
       {},
       {}},
  };
}

// The disk with Files() saved, FRAG fragmented, and a killed file before them all.
N88Disk DiskWithFiles(N88Media media, const std::vector<Saved>& files) {
  N88Disk disk(media);
  disk.Save(N88Name("OLD"), 0x80, Bytes(100, 0x55));
  for (const Saved& file : files) {
    std::vector<int32_t> clusters;
    if (file.decoded == "FRAG") clusters = {120, 40, 100};
    disk.Save(file.name, file.attribute, file.stored, clusters);
  }
  disk.Kill(0);
  return disk;
}

class D88ToolFilesTest : public ::testing::Test {
 protected:
  d88test::ProcessResult Tool(const std::vector<std::string>& args) {
    std::vector<std::string> command = kLauncher;
    command.push_back(D88TOOL_E2E_EXE);
    command.insert(command.end(), args.begin(), args.end());
    d88test::ProcessResult result = d88test::RunProcess(command, dir_.path().string());
    EXPECT_TRUE(result.started) << "could not run d88tool";
    return result;
  }
  void Put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(d88test::WriteFile(dir_.File(name), bytes));
  }
  std::optional<Bytes> Output(const std::string& name) {
    return d88test::ReadFile(dir_.File(name));
  }
  // Every file under the folder `name`, relative to it, sorted.
  std::vector<std::string> Listing(const std::string& name) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / name)) {
      files.push_back(entry.path().lexically_relative(dir_.path() / name).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  d88test::TempDir dir_{"d88tool files e2e"};
};

struct MediaCase {
  N88Media media;
  const char* name;
  int32_t clusterBytes;
  int32_t freeClusters;  // on a fresh disk
};

const MediaCase kMedia[] = {
    {N88Media::k2D, "2D", 2048, 158},
    {N88Media::k2DD, "2DD", 4096, 159},
    {N88Media::k2HD, "2HD", 6656, 151},
};

TEST_F(D88ToolFilesTest, LsJsonListsWhatWasSavedOnEachLayout) {
  for (const MediaCase& media : kMedia) {
    SCOPED_TRACE(media.name);
    const std::vector<Saved> files = Files(media.clusterBytes);
    const N88Disk disk = DiskWithFiles(media.media, files);
    Put("disk.d88", disk.disk.Build());
    for (bool all : {false, true}) {
      SCOPED_TRACE(all ? "--all" : "live files");
      std::vector<std::string> args = {"ls", "--json", "disk.d88"};
      if (all) args.push_back("--all");
      const d88test::ProcessResult result = Tool(args);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      const Json document = Json::parse(result.out, nullptr, false);
      ASSERT_FALSE(document.is_discarded()) << result.out;
      ASSERT_EQ(document["images"].size(), 1u);
      const Json& image = document["images"][0];
      EXPECT_EQ(image["index"], 0);
      EXPECT_EQ(image["file_system"], media.name);
      EXPECT_EQ(image["why_none"], nullptr);
      int32_t used = 0;
      for (int32_t entry = 1; entry <= 5; ++entry) {
        used += static_cast<int32_t>(disk.Chain(entry).size());
      }
      EXPECT_EQ(image["free_clusters"], media.freeClusters - used);
      EXPECT_EQ(image["free_bytes"], int64_t{media.freeClusters - used} * media.clusterBytes);
      const Json& listed = image["files"];
      ASSERT_EQ(listed.size(), files.size() + (all ? 1 : 0));
      if (all) {
        const Json& killed = listed[0];
        EXPECT_EQ(killed["entry"], 0);
        EXPECT_EQ(killed["killed"], true);
        EXPECT_EQ(killed["name_hex"], Hex(Bytes{0x00, 'L', 'D', ' ', ' ', ' ', ' ', ' ', ' '}));
        EXPECT_EQ(killed["first_cluster"], disk.Chain(0).front());
        EXPECT_EQ(killed["first_cluster_free"], true);
        EXPECT_EQ(killed["clusters"], Json::array());
      }
      for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].decoded);
        const Json& file = listed[i + (all ? 1 : 0)];
        const int32_t entry = static_cast<int32_t>(i) + 1;
        EXPECT_EQ(file["entry"], entry);
        EXPECT_EQ(file["name"], files[i].decoded);
        EXPECT_EQ(file["name_hex"], Hex(files[i].name));
        EXPECT_EQ(file["kind"], files[i].kind);
        EXPECT_EQ(file["attribute"], files[i].attribute);
        EXPECT_EQ(file["protected"], (files[i].attribute & 0x10) != 0);
        EXPECT_EQ(file["encoded"], (files[i].attribute & 0x20) != 0);
        EXPECT_EQ(file["verify"], (files[i].attribute & 0x40) != 0);
        EXPECT_EQ(file["killed"], false);
        EXPECT_EQ(file["bytes"], files[i].stored.size());
        EXPECT_EQ(file["clusters"], Json(disk.Chain(entry)));
        EXPECT_EQ(file["first_cluster"], disk.Chain(entry).front());
        EXPECT_EQ(file["load_address"], files[i].load ? Json(*files[i].load) : Json(nullptr));
        EXPECT_EQ(file["end_address"], files[i].end ? Json(*files[i].end) : Json(nullptr));
        EXPECT_EQ(file["damage"], nullptr);
      }
    }
  }
}

TEST_F(D88ToolFilesTest, LsTextHasOneRowPerFileAndAFooter) {
  const std::vector<Saved> files = Files(2048);
  Put("disk.d88", DiskWithFiles(N88Media::k2D, files).disk.Build());
  const d88test::ProcessResult result = Tool({"ls", "disk.d88", "0", "--all"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      Line("image 0: N88-BASIC 2D, 6 files") +
          Line("kind     flags                       bytes  clusters  first  load  end   name") +
          Line("basic    killed,free                     -         -      0  -     -     \\x00LD") +
          Line("ascii    -                             256         1      1  -     -     "
               "HELLO.ASC") +
          Line("basic    protected                    2560         2      2  -     -     PROG") +
          Line(
              "machine  -                             256         1      4  C000  C00F  CODE.BIN") +
          Line("basic    encoded                      4352         3    120  -     -     FRAG") +
          Line("ascii    verify                        256         1      5  -     -     "
               "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85.\xEF\xBE\x83\xEF\xBE\x9E") +
          Line("image 0: 150 clusters free, 307200 bytes"));
}

TEST_F(D88ToolFilesTest, GetWritesEachFileAsMeantOrAsStored) {
  for (const MediaCase& media : kMedia) {
    SCOPED_TRACE(media.name);
    const std::vector<Saved> files = Files(media.clusterBytes);
    Put("disk.d88", DiskWithFiles(media.media, files).disk.Build());
    for (const Saved& file : files) {
      SCOPED_TRACE(file.decoded);
      // By the decoded name, and by the hex of the raw name in upper case.
      const d88test::ProcessResult meant = Tool({"get", "disk.d88", "0", file.decoded, "out"});
      EXPECT_EQ(meant.exitStatus, 0);
      EXPECT_EQ(meant.out, "");
      EXPECT_EQ(meant.err, "");
      EXPECT_EQ(Output("out"), file.content);
      std::string upper = Hex(file.name);
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      const d88test::ProcessResult raw = Tool({"get", "--raw", "disk.d88", "0", upper, "raw"});
      EXPECT_EQ(raw.exitStatus, 0);
      EXPECT_EQ(raw.err, "");
      EXPECT_EQ(Output("raw"), file.stored);
      const d88test::ProcessResult out = Tool({"get", "disk.d88", "0", file.decoded, "-"});
      EXPECT_EQ(out.exitStatus, 0);
      EXPECT_EQ(out.err, "");
      EXPECT_EQ(Bytes(out.out.begin(), out.out.end()), file.content);
    }
  }
}

TEST_F(D88ToolFilesTest, GetWithoutOutWritesTheSafeNameHere) {
  const std::vector<Saved> files = Files(2048);
  Put("disk.d88", DiskWithFiles(N88Media::k2D, files).disk.Build());
  const d88test::ProcessResult plain = Tool({"get", "disk.d88", "0", "PROG"});
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(Output("PROG"), files[1].content);
  const d88test::ProcessResult katakana = Tool({"get", "disk.d88", "0", files[4].decoded});
  EXPECT_EQ(katakana.exitStatus, 0);
  // A decoded name is a name the host takes as it is.
  EXPECT_EQ(katakana.err, "");
  EXPECT_EQ(Output("\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85.\xEF\xBE\x83\xEF\xBE\x9E"),
            files[4].content);
}

TEST_F(D88ToolFilesTest, GetAllWritesOnlyInsideTheFolderUnderSafeNames) {
  N88Disk disk(N88Media::k2HD);
  const struct {
    Bytes name;
    std::string written;
  } cases[] = {
      {N88Name("A/B"), "A_B"},
      {N88Name("A:B"), "A_B~2"},
      {N88Name("a_b"), "a_b~3"},
      {N88Name(".."), "_"},
      {N88Name("..", "/"), "..._"},
      {N88Name("CON"), "_CON"},
      {N88Name("com1", "BAS"), "_com1.BAS"},
      {N88Name("CONIN$"), "_CONIN$"},
      {N88Name("conout", "$"), "conout.$"},
      {N88Name("\\X*?", "\"<>"), "_X__.___"},
      {N88Name("PLAIN", "BAS"), "PLAIN.BAS"},
  };
  std::string messages;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Bytes content = d88test::PatternData(9, 0, 0, static_cast<int32_t>(i) * 300 + 1);
    disk.Save(cases[i].name, 0x80, content);
    std::string decoded(cases[i].name.begin(), cases[i].name.begin() + 6);
    decoded.erase(decoded.find_last_not_of(' ') + 1);
    std::string extension(cases[i].name.begin() + 6, cases[i].name.end());
    extension.erase(extension.find_last_not_of(' ') + 1);
    if (!extension.empty()) decoded += "." + extension;
    if (decoded != cases[i].written) {
      messages += Line("d88tool: image 0 file \"" + decoded + "\": written as " + cases[i].written);
    }
  }
  Put("disk.d88", disk.disk.Build());
  const d88test::ProcessResult result = Tool({"get", "disk.d88", "0", "--all", "out/files"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, messages);
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    expected.push_back(cases[i].written);
    EXPECT_EQ(Output("out/files/" + cases[i].written),
              Padded(d88test::PatternData(9, 0, 0, static_cast<int32_t>(i) * 300 + 1)))
        << cases[i].written;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing("out/files"), expected);
  std::vector<std::string> here;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    here.push_back(entry.path().filename().generic_string());
  }
  std::sort(here.begin(), here.end());
  EXPECT_EQ(here, (std::vector<std::string>{"disk.d88", "out"}));
}

TEST_F(D88ToolFilesTest, NamesThatMatchNoFileOrSeveralAreErrors) {
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("A", "B"), 0x80, Bytes(10, 1));
  disk.Save(N88Name("A.B"), 0x80, Bytes(10, 2));
  Put("disk.d88", disk.disk.Build());
  const d88test::ProcessResult twice = Tool({"get", "disk.d88", "0", "A.B", "out"});
  EXPECT_EQ(twice.exitStatus, 1);
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(twice.err, Line("d88tool: A.B names 2 files of image 0: entry 0 \"A.B\" "
                            "(412020202020422020), entry 1 \"A.B\" (412e42202020202020); "
                            "nothing was written"));
  const d88test::ProcessResult byHex = Tool({"get", "disk.d88", "0", "412e42202020202020", "out"});
  EXPECT_EQ(byHex.exitStatus, 0);
  EXPECT_EQ(byHex.err, "");
  EXPECT_EQ(Output("out"), Padded(Bytes(10, 2)));
  const d88test::ProcessResult none = Tool({"get", "disk.d88", "0", "NONE", "other"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_EQ(none.err, Line("d88tool: image 0 holds no file named NONE; nothing was written"));
  EXPECT_FALSE(Output("other"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"get", "disk.d88", "0"},
           {"get", "disk.d88", "0", "A.B", "--all", "dir"},
           {"get", "disk.d88", "0", "--all", "dir", "out"},
       }) {
    const d88test::ProcessResult usage = Tool(args);
    EXPECT_EQ(usage.exitStatus, 1);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind("d88tool: ", 0), 0u) << usage.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "dir"));
}

TEST_F(D88ToolFilesTest, ADamagedChainEndsTheFileThereWithAMessage) {
  N88Disk disk(N88Media::k2D);
  const Bytes content = d88test::PatternData(5, 0, 0, 3 * 2048);
  disk.Save(N88Name("LOOP"), 0x80, content, {10, 11, 12});
  disk.SetFat(12, 10);
  disk.disk.RemoveSector(5, 11);  // cluster 11, its third sector
  Put("disk.d88", disk.disk.Build());
  const std::string chain =
      "d88tool: image 0 file \"LOOP\": cluster 12 links to cluster 10 again: the chain loops; "
      "the file ends there, after 3 clusters";
  const d88test::ProcessResult got = Tool({"get", "disk.d88", "0", "LOOP", "out"});
  EXPECT_EQ(got.exitStatus, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, Line(chain) + Line("d88tool: image 0 file \"LOOP\": track 5 sector 11 is "
                                        "missing; its 256 bytes are written as zero"));
  Bytes expected = content;
  std::fill(expected.begin() + 2048 + 2 * 256, expected.begin() + 2048 + 3 * 256, 0);
  EXPECT_EQ(Output("out"), expected);

  const d88test::ProcessResult listed = Tool({"ls", "--json", "disk.d88"});
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.err, "");
  const Json document = Json::parse(listed.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  const Json& file = document["images"][0]["files"][0];
  EXPECT_EQ(file["clusters"], Json({10, 11, 12}));
  EXPECT_EQ(file["bytes"], 3 * 2048);
  EXPECT_EQ(file["damage"], chain.substr(std::string("d88tool: image 0 file \"LOOP\": ").size()));
}

TEST_F(D88ToolFilesTest, OutputIsNeverTheD88File) {
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("disk", "d88"), 0x80, Bytes(10, 1));
  const Bytes image = disk.disk.Build();
  Put("disk.d88", image);
  const d88test::ProcessResult named = Tool({"get", "disk.d88", "0", "disk.d88", "disk.d88"});
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_EQ(named.err,
            Line("d88tool: disk.d88 is the D88 file being read; it was not overwritten"));
  // In the folder the D88 file is a name taken like any other: the disk's file is numbered.
  const d88test::ProcessResult all = Tool({"get", "disk.d88", "0", "--all", "."});
  EXPECT_EQ(all.exitStatus, 0);
  EXPECT_EQ(all.err, Line("d88tool: image 0 file \"disk.d88\": written as disk~2.d88"));
  EXPECT_EQ(Output("disk.d88"), image);
  EXPECT_EQ(Output("disk~2.d88"), Padded(Bytes(10, 1)));
}

TEST_F(D88ToolFilesTest, GetAllNeverWritesOverAFileInTheFolder) {
  // The folder holds a file of the user's under a name of the disk (in another case, too):
  // each of the disk's files gets a name the folder does not hold, and says so.
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("NOTES", "TXT"), 0x00, Bytes(10, 'n'));
  disk.Save(N88Name("PROG", "BAS"), 0x80, Bytes(10, 2));
  disk.Save(N88Name("OTHER"), 0x80, Bytes(10, 3));
  Put("disk.d88", disk.disk.Build());
  std::filesystem::create_directory(dir_.path() / "out");
  Put("out/NOTES.TXT", Bytes{'m', 'i', 'n', 'e'});
  Put("out/prog.bas", Bytes{'m', 'i', 'n', 'e', '2'});
  Put("out/PROG~2.BAS", Bytes{'m', 'i', 'n', 'e', '3'});
  const d88test::ProcessResult result = Tool({"get", "disk.d88", "0", "--all", "out"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Line("d88tool: image 0 file \"NOTES.TXT\": written as NOTES~2.TXT") +
                            Line("d88tool: image 0 file \"PROG.BAS\": written as PROG~3.BAS"));
  EXPECT_EQ(Output("out/NOTES.TXT"), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(Output("out/prog.bas"), (Bytes{'m', 'i', 'n', 'e', '2'}));
  EXPECT_EQ(Output("out/PROG~2.BAS"), (Bytes{'m', 'i', 'n', 'e', '3'}));
  EXPECT_EQ(Output("out/NOTES~2.TXT"), Padded(Bytes(10, 'n')));  // no 0x1A: all of it
  EXPECT_EQ(Output("out/PROG~3.BAS"), Padded(Bytes(10, 2)));
  EXPECT_EQ(Output("out/OTHER"), Padded(Bytes(10, 3)));
}

TEST_F(D88ToolFilesTest, ImagesWithoutTheFileSystemSayWhy) {
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("A"), 0x80, Bytes(10, 1));
  Put("disk.d88", d88test::Concat({d88test::DiskA().Build(), disk.disk.Build()}));
  const d88test::ProcessResult first = Tool({"ls", "disk.d88", "0"});
  EXPECT_EQ(first.exitStatus, 2);
  const std::string why = "FAT copy 1 ";
  EXPECT_EQ(first.out.rfind("image 0: no N88-BASIC file system: " + why, 0), 0u) << first.out;
  EXPECT_EQ(first.err, Line("d88tool: image 0 of disk.d88 has no N88-BASIC file system"));
  const d88test::ProcessResult both = Tool({"ls", "--json", "disk.d88"});
  EXPECT_EQ(both.exitStatus, 0);
  const Json document = Json::parse(both.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  EXPECT_EQ(document["images"][0]["file_system"], nullptr);
  EXPECT_EQ(document["images"][1]["file_system"], "2D");
  const d88test::ProcessResult get = Tool({"get", "disk.d88", "0", "A", "out"});
  EXPECT_EQ(get.exitStatus, 2);
  EXPECT_EQ(get.err.rfind("d88tool: image 0 of disk.d88 has no N88-BASIC file system (" + why, 0),
            0u)
      << get.err;
  EXPECT_FALSE(Output("out"));
}

// check and info on the file system: none on a sound disk, each damage by its kind.
TEST_F(D88ToolFilesTest, CheckReportsTheFileSystemsProblems) {
  const struct {
    const char* label;
    void (*damage)(N88Disk&);
    std::vector<std::string> kinds;
  } cases[] = {
      {"sound", [](N88Disk&) {}, {}},
      {"copies differ", [](N88Disk& d) { d.SetFat(11, 0x40, 1); }, {"fat-copies-differ"}},
      {"loop", [](N88Disk& d) { d.SetFat(11, 10); }, {"chain-loop"}},
      {"shared", [](N88Disk& d) { d.SetFat(20, 11); }, {"cluster-lost", "cluster-shared"}},
      {"attribute", [](N88Disk& d) { d.SetEntryByte(1, 9, 0x88); }, {"attribute-unknown"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    N88Disk disk(N88Media::k2DD);
    disk.Save(N88Name("A"), 0x80, Bytes(5000, 1), {10, 11});
    disk.Save(N88Name("B"), 0x80, Bytes(5000, 2), {20, 21});
    test.damage(disk);
    Put("disk.d88", disk.disk.Build());
    const d88test::ProcessResult result = Tool({"check", "--json", "disk.d88"});
    EXPECT_EQ(result.exitStatus, test.kinds.empty() ? 0 : 2);
    const Json document = Json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    std::multiset<std::string> kinds;
    for (const Json& problem : document["images"][0]["problems"]) kinds.insert(problem["kind"]);
    EXPECT_EQ(kinds, std::multiset<std::string>(test.kinds.begin(), test.kinds.end()));
    const Json& fs = document["images"][0]["file_system"];
    EXPECT_EQ(fs["layout"], "2DD");
    EXPECT_EQ(fs["files"], 2);
  }
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("A"), 0x80, Bytes(5000, 1), {10, 11, 12});
  disk.SetFat(11, 10);
  Put("disk.d88", disk.disk.Build());
  const d88test::ProcessResult text = Tool({"check", "disk.d88"});
  EXPECT_EQ(text.exitStatus, 2);
  EXPECT_EQ(text.out,
            Line("image 0: directory entry 0 \"A\": cluster 11 links to cluster 10 again: the "
                 "chain loops; the file ends there, after 2 clusters [chain-loop]") +
                Line("image 0: 1 cluster is allocated in the FAT that no file reaches: 12 "
                     "[cluster-lost]") +
                Line("disk.d88: 1 image, 2 problems"));
  const d88test::ProcessResult info = Tool({"info", "disk.d88"});
  EXPECT_EQ(info.exitStatus, 0);
  EXPECT_NE(info.out.find(Line("  N88-BASIC file system: 2D layout, 1 file, 155 clusters free "
                               "(317440 bytes)")),
            std::string::npos)
      << info.out;
}

#ifndef _WIN32
TEST_F(D88ToolFilesTest, GetAllNeverWritesThroughALinkInTheFolder) {
  N88Disk disk(N88Media::k2D);
  disk.Save(N88Name("EVIL"), 0x80, Bytes(10, 1));
  disk.Save(N88Name("GOOD"), 0x80, Bytes(10, 2));
  Put("disk.d88", disk.disk.Build());
  std::filesystem::create_directory(dir_.path() / "out");
  std::filesystem::create_symlink(dir_.path() / "target", dir_.path() / "out" / "EVIL");
  const d88test::ProcessResult result = Tool({"get", "disk.d88", "0", "--all", "out"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Line("d88tool: image 0 file \"EVIL\": written as EVIL~2"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "target"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "out" / "EVIL"));
  EXPECT_EQ(Output("out/EVIL~2"), Padded(Bytes(10, 1)));
  EXPECT_EQ(Output("out/GOOD"), Padded(Bytes(10, 2)));
}
#endif

}  // namespace
