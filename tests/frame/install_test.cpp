// The program as installed: the manual page as clean troff that names every
// option and key, the files `cmake --install` puts under a prefix, and the
// Debian package unpacked into a scratch root and started from there.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/config.h"
#include "support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kEnv = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/nonexistent", "LC_ALL=C.UTF-8"};

std::string OnPath(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"})
    if (fs::exists(std::string(dir) + "/" + name)) return std::string(dir) + "/" + name;
  return "";
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quarno-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  // The installed tree below `prefix` holds the program's files, unchanged.
  void ExpectInstalledTree(const std::string& prefix) {
    const std::string src = QUARNO_SOURCE_DIR;
    EXPECT_EQ(ReadFile(prefix + "/share/man/man1/quarno.1"), ReadFile(src + "/doc/quarno.1"));
    EXPECT_EQ(ReadFile(prefix + "/share/quarno/BEZIRKE.DAT"), ReadFile(src + "/data/BEZIRKE.DAT"));
    EXPECT_EQ(ReadFile(prefix + "/share/doc/quarno/README.md"), ReadFile(src + "/README.md"));
    ProcessResult v = RunProcess({prefix + "/bin/quarno", "--version"}, kEnv, root_);
    EXPECT_EQ(v.exitCode, 0) << v.err;
    EXPECT_EQ(v.out, "quarno 1.09\n");
  }
  std::string root_;
};

TEST_F(InstallTest, TheManualPageIsCleanAndNamesEveryOptionAndKey) {
  const std::string groff = OnPath("groff");
  ASSERT_NE(groff, "") << "groff is missing; tools/install-deps installs it";
  const std::string page = std::string(QUARNO_SOURCE_DIR) + "/doc/quarno.1";
  ProcessResult check = RunProcess({groff, "-man", "-ww", "-z", page}, kEnv, root_);
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.err, "");  // every warning counts
  // Rendered without bold and underline, as plain lines.
  ProcessResult text = RunProcess({groff, "-man", "-Tutf8", "-P-cbou", "-rLL=100n", page}, kEnv, root_);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nCONFIGURATION\n",
                              "\nFILES\n", "\nENVIRONMENT\n", "\nEXIT STATUS\n", "\nEXAMPLES\n"})
    EXPECT_NE(text.out.find(section), std::string::npos) << section;
  for (const char* option : {"--config FILE", "--print-config", "--help", "--version"})
    EXPECT_NE(text.out.find("\n       " + std::string(option)), std::string::npos) << option;
  // Every key of the table has an entry of its own, which gives the default
  // where there is one: the key's line and the indented lines below it.
  std::vector<std::string> lines;
  for (size_t b = 0, e; b < text.out.size(); b = e + 1) {
    e = text.out.find('\n', b);
    if (e == std::string::npos) e = text.out.size();
    lines.push_back(text.out.substr(b, e - b));
  }
  for (const kit::config::Key& k : kit::config::Keys()) {
    SCOPED_TRACE(k.name);
    const std::string head = "       " + std::string(k.name) + " = ";
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(it, lines.end());
    std::string entry = *it;
    for (++it; it != lines.end() && it->rfind("              ", 0) == 0; ++it) entry += " " + *it;
    EXPECT_GT(entry.size(), head.size() + 40);  // a real description, not just the name
    if (*k.defaultValue) { EXPECT_NE(entry.find(k.defaultValue), std::string::npos) << entry; }
  }
}

TEST_F(InstallTest, CmakeInstallPutsTheFilesUnderThePrefix) {
  ProcessResult r = RunProcess({QUARNO_CMAKE, "--install", QUARNO_BUILD_DIR, "--prefix", root_ + "/usr"}, kEnv,
                               root_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectInstalledTree(root_ + "/usr");
  // Only what belongs to the program: no test program, no library.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root_ + "/usr"))
    if (e.is_regular_file()) files.push_back(e.path().lexically_relative(root_ + "/usr").string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"bin/quarno", "share/doc/quarno/README.md", "share/man/man1/quarno.1",
                                             "share/quarno/BEZIRKE.DAT"}));
}

TEST_F(InstallTest, TheDebianPackageUnpacksAndRuns) {
  const std::string dpkgDeb = OnPath("dpkg-deb");
  ASSERT_NE(dpkgDeb, "") << "dpkg-deb is missing";
  ProcessResult pack = RunProcess({QUARNO_CPACK, "-G", "DEB", "--config", std::string(QUARNO_BUILD_DIR) +
                                   "/CPackConfig.cmake", "-B", root_ + "/out"},
                                  kEnv, QUARNO_BUILD_DIR);
  ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
  std::string deb;
  for (const auto& e : fs::directory_iterator(root_ + "/out"))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_NE(deb, "") << pack.out;
  EXPECT_EQ(fs::path(deb).filename().string().rfind("quarno_1.09_", 0), 0u) << deb;

  ProcessResult fields = RunProcess({dpkgDeb, "-f", deb, "Package", "Version", "Depends"}, kEnv, root_);
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: quarno\n"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Version: 1.09\n"), std::string::npos) << fields.out;
  // The terminal library the program is linked with, read off the binary.
  EXPECT_NE(fields.out.find("libncursesw6"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
  // The PDFs' renderer from the binary, their font named by hand.
  EXPECT_NE(fields.out.find("libcairo2"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("fonts-dejavu-core"), std::string::npos) << fields.out;

  ProcessResult unpack = RunProcess({dpkgDeb, "-x", deb, root_ + "/root"}, kEnv, root_);
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  ExpectInstalledTree(root_ + "/root/usr");
}

}  // namespace
