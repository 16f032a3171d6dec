// The picture reader and writer: the header's line rule, the extension order,
// the size line's "%u %u", refused short or oversized pixel data, and the
// writer's exact bytes and its all-or-nothing replacement of a file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image/picture_file.h"
#include "tessaline/output_file.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Drives the picture functions through real files in temporary folders and, for a stream of
// unknown length, through a pipe. Reading cases pair file contents with the expected error or
// picture, and a case that is read successfully is compared field by field. Writing cases pair
// pixels with the exact file expected, which is then read back through the same base name. The
// remaining writing tests mostly put one obstacle in the way, such as a missing folder or a size
// limit, and check both the returned error and what the folder holds afterwards.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The string must be exactly as long as the buffer image_create makes, since the copy runs to the
// end of the string: 6 characters for a 3 by 2 grey picture, 8 for a 1 by 2 picture of four-byte
// pixels.
Image make_image(std::uint32_t width, std::uint32_t height, std::int32_t kind,
                 const std::string& pixels) {
  // The result is dereferenced without a check, so kind and size must be ones image_create
  // accepts. A test that needs a bad kind sets the field afterwards.
  Image image = *image_create(width, height, kind);
  EXPECT_EQ(image.pixels.size(), pixels.size());
  std::copy(pixels.begin(), pixels.end(), image.pixels.begin());
  return image;
}

// --- Reading -----------------------------------------------------------------

struct ReadCase {
  const char* name;
  // The extension includes its dot and is appended to one shared base name, so several entries
  // test which file the reader picks. An empty list means that no file exists.
  std::vector<std::pair<std::string, std::string>> files;  // extension, content
  Error error;                                             // Error::ok when the picture is read
  // Refusal cases leave this and the following fields at their defaults, because the test returns
  // before comparing them.
  std::int32_t kind = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels = "";
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// The length counts the '#' but not a line feed, which the caller adds where wanted. That lets a
// case run other text straight on after the 79th character. The length must be at least 1, as the
// first character is overwritten.
std::string comment(std::size_t length) {
  std::string line(length, 'c');
  line[0] = '#';
  return line;
}

// Contents with a NUL byte need the s suffix, since a plain literal turned into a string would end
// at that byte. Where a size of -1 wraps to 4294967295, the other side is 0, so the product is 0
// and the case needs no pixel data.
const std::vector<ReadCase>& read_cases() {
  static const std::vector<ReadCase> cases = {
      {"PlainRgb", {{".ppm", "P6\n2 1\n255\nabcdef"}}, Error::ok, PIXEL_RGB, 2, 1, "abcdef"},
      {"PlainGrey", {{".pgm", "P5\n3 2\n255\nabcdef"}}, Error::ok, PIXEL_GREY, 3, 2, "abcdef"},
      {"PlainFloat",
       {{".pfm", "P7\n2 1\n255\nabcdefgh"}},
       Error::ok,
       PIXEL_FLOAT,
       2,
       1,
       "abcdefgh"},
      {"PixelBytesThatLookLikeLineEnds",
       {{".pgm", "P5\n4 1\n255\n\n\r\0#"s}},
       Error::ok,
       PIXEL_GREY,
       4,
       1,
       "\n\r\0#"s},
      {"CommentsAroundTheSizeLine",
       {{".ppm", "P6\n# made by hand\n#\n2 1\n# max next\n255\nabcdef"}},
       Error::ok,
       PIXEL_RGB,
       2,
       1,
       "abcdef"},
      // 79 characters and the line feed are one line: the size line follows.
      {"Comment79CharactersSkippedWhole",
       {{".pgm", "P5\n" + comment(79) + "\n2 1\n255\nab"}},
       Error::ok,
       PIXEL_GREY,
       2,
       1,
       "ab"},
      // The 80th character is pushed back and begins the next line.
      {"Comment80thCharacterBeginsTheSizeLine",
       {{".pgm", "P5\n" + comment(79) + "3 1\n255\nabc"}},
       Error::ok,
       PIXEL_GREY,
       3,
       1,
       "abc"},
      {"CommentRemainderStartingWithHashIsAComment",
       {{".pgm", "P5\n" + comment(79) + "#rest\n2 1\n255\nab"}},
       Error::ok,
       PIXEL_GREY,
       2,
       1,
       "ab"},
      // The last 21 characters of a 100-character comment are taken as the size line.
      {"Comment100CharactersLeavesTextAsSizeLine",
       {{".pgm", "P5\n" + comment(100) + "\n2 1\n255\nab"}},
       Error::bad_size_line},
      {"MaximumValueLineIsRequiredOwnLine",
       {{".pgm", "P5\n1 1\n255\nAB\nC"}},
       Error::ok,
       PIXEL_GREY,
       1,
       1,
       "A"},
      // A third number on the size line is ignored; the next line is the
      // maximum value, and here it is not one.
      {"ThreeNumbersOnTheSizeLine",
       {{".pgm", "P5\n1 1 255\nAB\nC"}},
       Error::unsupported_maximum_value},
      {"ThirdNumberOnTheSizeLineIgnored",
       {{".pgm", "P5\n1 1 7\n255\nC"}},
       Error::ok,
       PIXEL_GREY,
       1,
       1,
       "C"},
      // Mended: samples are one byte, so any maximum but 255 would garble the
      // picture; it is refused in every kind.
      {"MaximumValue65535", {{".pgm", "P5\n2 1\n65535\nabab"}}, Error::unsupported_maximum_value},
      {"MaximumValue100", {{".ppm", "P6\n1 1\n100\nabc"}}, Error::unsupported_maximum_value},
      {"MaximumValue15", {{".pfm", "P7\n1 1\n15\nabcd"}}, Error::unsupported_maximum_value},
      {"MaximumValueMissing", {{".ppm", "P6\n1 1\n"}}, Error::unsupported_maximum_value},
      {"MaximumValueReadLike255",
       {{".ppm", "P6\n1 1\n# comment\n 255 as ever\nabc"}},
       Error::ok,
       PIXEL_RGB,
       1,
       1,
       "abc"},
      {"CarriageReturnAfterMagicIsPassedOver",
       {{".ppm", "P6\r\n1 1\n255\nabc"}, {".pfm", "P7\n1 1\n255\nwxyz"}},
       Error::ok,
       PIXEL_FLOAT,
       1,
       1,
       "wxyz"},
      {"NulAfterMagicIsNotTheMagic", {{".ppm", "P6\0x\n1 1\n255\nabc"s}}, Error::no_picture_file},
      {"OneLineHeader", {{".ppm", "P6 1 1 255\nabc"}}, Error::no_picture_file},
      {"MagicWithLeadingBlank", {{".ppm", " P6\n1 1\n255\nabc"}}, Error::no_picture_file},
      {"SingleNumberOnSizeLine", {{".pgm", "P5\n168\n255\nab"}}, Error::bad_size_line},
      {"EmptyLineBeforeSizeLine", {{".pgm", "P5\n\n2 1\n255\nab"}}, Error::bad_size_line},
      {"TextSizeLine", {{".pgm", "P5\nwide high\n255\nab"}}, Error::bad_size_line},
      {"NoSizeLineAtAll", {{".pgm", "P5\n"}}, Error::bad_size_line},
      {"GreyBeforeRgb",
       {{".pgm", "P5\n1 1\n255\nG"}, {".ppm", "P6\n1 1\n255\nRGB"}},
       Error::ok,
       PIXEL_GREY,
       1,
       1,
       "G"},
      {"RgbBeforeFloat",
       {{".ppm", "P6\n1 1\n255\nRGB"}, {".pfm", "P7\n1 1\n255\nwxyz"}},
       Error::ok,
       PIXEL_RGB,
       1,
       1,
       "RGB"},
      {"WrongMagicUnderPgmPassedOver",
       {{".pgm", "P6\n1 1\n255\nabc"}, {".ppm", "P6\n1 1\n255\nxyz"}},
       Error::ok,
       PIXEL_RGB,
       1,
       1,
       "xyz"},
      {"OtherKindsMagicNeverAccepted",
       {{".pgm", "P6\n1 1\n255\nabc"}, {".ppm", "P7\n1 1\n255\nabcd"}, {".pfm", "P5\n1 1\n255\na"}},
       Error::no_picture_file},
      {"NoFileAtAll", {}, Error::no_picture_file},
      {"ZeroWidth", {{".pgm", "P5\n0 5\n255\n"}}, Error::ok, PIXEL_GREY, 0, 5, ""},
      {"ZeroHeight", {{".ppm", "P6\n3 0\n255\n"}}, Error::ok, PIXEL_RGB, 3, 0, ""},
      {"ZeroBothFloat", {{".pfm", "P7\n0 0\n255\n"}}, Error::ok, PIXEL_FLOAT, 0, 0, ""},
      // "%u %u": leading blanks, any run of white space between, signs as the
      // C library reads them, and anything after the second number ignored.
      {"SizeLineBlanksAndTabs",
       {{".pgm", "P5\n  2\t \t1 and more\n255\nab"}},
       Error::ok,
       PIXEL_GREY,
       2,
       1,
       "ab"},
      {"SizeLinePlusSign", {{".pgm", "P5\n+2 1\n255\nab"}}, Error::ok, PIXEL_GREY, 2, 1, "ab"},
      {"SizeLineMinusOneWraps",
       {{".pgm", "P5\n-1 0\n255\n"}},
       Error::ok,
       PIXEL_GREY,
       4294967295u,
       0,
       ""},
      {"SizeLineNumbersRunTogether", {{".pgm", "P5\n21\n255\nab"}}, Error::bad_size_line},
      {"DataExactlyAsLongAsAnnouncedPlusExtra",
       {{".ppm", "P6\n1 1\n255\nabcTRAILING"}},
       Error::ok,
       PIXEL_RGB,
       1,
       1,
       "abc"},
      // Mended: short pixel data is refused instead of read as 255s.
      {"RgbDataOneByteShort", {{".ppm", "P6\n2 1\n255\nabcde"}}, Error::short_pixel_data},
      {"GreyDataMissing", {{".pgm", "P5\n168 160\n255\n"}}, Error::short_pixel_data},
      {"FloatDataShort", {{".pfm", "P7\n1 1\n255\nxyz"}}, Error::short_pixel_data},
      // Mended: a header far larger than the file is refused before allocating.
      {"HugeSizeInTinyFile",
       {{".ppm", "P6\n4000000000 4000000000\n255\nabc"}},
       Error::short_pixel_data},
      {"LargestSizeInTinyFile",
       {{".pfm", "P7\n4294967295 4294967295\n255\nabcd"}},
       Error::short_pixel_data},
  };
  return cases;
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ReadsAsTheHeaderRulesSay) {
  const ReadCase& c = GetParam();
  TempFolder folder;
  for (const auto& [extension, content] : c.files)
    write_file(folder.path / ("pic" + extension), content);
  // The reader gets the base name without an extension, so finding the right file among those
  // written is part of what is tested.
  const Result<Image> image = image_read((folder.path / "pic").string());
  // This must be an ASSERT: if a refusal were expected but a picture came back, or the reverse,
  // the comparisons below would have nothing meaningful to compare.
  ASSERT_EQ(image.error, c.error);
  if (!image) return;
  EXPECT_EQ(image->kind, c.kind);
  EXPECT_EQ(image->width, c.width);
  EXPECT_EQ(image->height, c.height);
  EXPECT_EQ(text_of(image->pixels), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTest, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads an RGB picture body (from the size line on) through a pipe, a stream
// that cannot tell its length in advance.
Result<Image> read_body_through_pipe(const std::string& body) {
  int ends[2];
  if (pipe(ends) != 0) return {{}, Error::cannot_open};
  // The whole body is written before anything reads it, which works only while it fits the pipe's
  // buffer. The bodies here are a few dozen bytes; a much longer one would block in write for
  // good.
  const bool written =
      write(ends[1], body.data(), body.size()) == static_cast<ssize_t>(body.size());
  // The write end has to be closed before reading starts. While it is open the reader would wait
  // for more data instead of seeing the end of the stream.
  close(ends[1]);
  std::FILE* stream = fdopen(ends[0], "rb");
  if (!written || !stream) ADD_FAILURE() << "cannot set up the pipe";
  if (!stream) return {{}, Error::cannot_open};
  // The kind is passed in because the body starts after the magic line that would otherwise tell
  // it.
  Result<Image> image = read_image_body(stream, PIXEL_RGB);
  // Closing the stream also closes ends[0], which fdopen took over, so there is no separate close
  // for it.
  std::fclose(stream);
  return image;
}

// A pipe still refuses a huge header once the data runs out, and short data
// likewise.
TEST(ReadFromPipe, HugeOrShortDataRefused) {
  // The first size needs 4.8e19 bytes at three per pixel, more than 64 bits can count. The second
  // needs 30,000,000,000, which can be counted but never arrives, and the third needs 6 but gets
  // 5. Only the refusal is checked, not which error it gives.
  for (const std::string& body :
       {"4000000000 4000000000\n255\nabc"s, "100000 100000\n255\nabc"s, "2 1\n255\nabcde"s})
    EXPECT_FALSE(read_body_through_pipe(body).ok()) << body;
}

TEST(ReadFromPipe, CompleteDataRead) {
  const Result<Image> image = read_body_through_pipe("2 1\n255\nabcdef");
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(text_of(image->pixels), "abcdef");
}

TEST(ImageCreate, RefusesUnknownKindAndUnallocatableSize) {
  EXPECT_EQ(image_create(1, 1, 5).error, Error::unknown_pixel_kind);
  EXPECT_EQ(image_create(1, 1, 0).error, Error::unknown_pixel_kind);
  // At four bytes per pixel this is about 7.4e19 bytes, beyond the range of a 64-bit size, so the
  // request must end as an error value and not as an exception or a wrapped size.
  EXPECT_EQ(image_create(4294967295u, 4294967295u, PIXEL_FLOAT).error, Error::out_of_memory);
  // A side of 0 is no error: it gives a valid picture with an empty pixel buffer.
  const Result<Image> empty = image_create(0, 7, PIXEL_RGB);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->pixels.empty());
}

// --- Writing -----------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::int32_t kind;
  std::uint32_t width;
  std::uint32_t height;
  std::string pixels;
  // The writer has to choose this from the kind alone, as the test passes only the base name.
  const char* extension;
  // The complete expected file, header and pixels together.
  std::string file;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, ExactBytesAndRoundTrip) {
  const WriteCase& c = GetParam();
  const Image image = make_image(c.width, c.height, c.kind, c.pixels);
  // The bytes are checked in memory first, so a wrong header can be told apart from a fault in
  // writing the file.
  EXPECT_EQ(text_of(image_file_bytes(image).value), c.file);

  TempFolder folder;
  const std::string base = (folder.path / "out").string();
  ASSERT_EQ(image_write(image, base), Error::ok);
  // The listing must hold this one name, which also shows that no temporary file stayed behind.
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"out"s + c.extension});
  EXPECT_EQ(text_of(read_file(base + c.extension)), c.file);

  // Reading back by base name shows that the extension and magic written are a pair the reader
  // accepts.
  const Result<Image> back = image_read(base);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->kind, c.kind);
  EXPECT_EQ(back->width, c.width);
  EXPECT_EQ(back->height, c.height);
  EXPECT_EQ(back->pixels, image.pixels);
}

// The pixels contain line feeds, '#', NUL and even "P6", so any translation of bytes, or reading
// of pixels as header text, would show. The literal is split between "\xff" and "5" because a
// hexadecimal escape takes in every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteTest,
    ::testing::Values(WriteCase{"Grey", PIXEL_GREY, 3, 2,
                                "\0\n\r#\xff"
                                "5"s,
                                ".pgm",
                                "P5\n3 2\n255\n\0\n\r#\xff"
                                "5"s},
                      WriteCase{"Rgb", PIXEL_RGB, 2, 1, "\nP6\0\xfe\x80"s, ".ppm",
                                "P6\n2 1\n255\n\nP6\0\xfe\x80"s},
                      WriteCase{"Float", PIXEL_FLOAT, 1, 2, "\x01\x02\x03\x04\n\n\0\0"s, ".pfm",
                                "P7\n1 2\n255\n\x01\x02\x03\x04\n\n\0\0"s},
                      WriteCase{"ZeroWidth", PIXEL_GREY, 0, 3, "", ".pgm", "P5\n0 3\n255\n"},
                      WriteCase{"ZeroHeight", PIXEL_RGB, 200, 0, "", ".ppm", "P6\n200 0\n255\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Write, PreviewHeaderIsFifteenBytes) {
  const Image preview = *image_create(200, 160, PIXEL_RGB);
  const std::vector<std::uint8_t> file = image_file_bytes(preview).value;
  // The header is 3 bytes for the magic line, 8 for "200 160" and its line feed, and 4 for the
  // maximum, 15 in all. With 96000 pixel bytes the file has 96015.
  ASSERT_EQ(file.size(), 15u + 200u * 160u * 3u);
  EXPECT_EQ(text_of({file.begin(), file.begin() + 15}), "P6\n200 160\n255\n");
}

// The extension is appended without looking at how the base ends, so callers must pass the name
// without it.
TEST(Write, BaseEndingInExtensionDoublesIt) {
  TempFolder folder;
  ASSERT_EQ(image_write(make_image(1, 1, PIXEL_RGB, "abc"), (folder.path / "x.ppm").string()),
            Error::ok);
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"x.ppm.ppm"});
}

TEST(Write, MissingFolderWritesNothing) {
  TempFolder folder;
  EXPECT_EQ(image_write(make_image(1, 1, PIXEL_RGB, "abc"), (folder.path / "none" / "x").string()),
            Error::cannot_write);
  // The empty listing shows that the writer did not create the missing folder either.
  EXPECT_TRUE(folder_entries(folder.path).empty());
}

TEST(Write, UnknownKindWritesNothing) {
  TempFolder folder;
  Image image = make_image(1, 1, PIXEL_GREY, "a");
  // The kind is changed only after creation because image_create itself refuses 5.
  image.kind = 5;
  EXPECT_EQ(image_write(image, (folder.path / "x").string()), Error::unknown_pixel_kind);
  EXPECT_TRUE(folder_entries(folder.path).empty());
}

TEST(Write, NewFileGetsPlainCreatePermissions) {
  TempFolder folder;
  // With this mask a plain create gives 0666 & ~027 = 0640. A temporary file made private with
  // 0600 and then renamed would fail the check below.
  const mode_t old_mask = umask(027);
  const bool written =
      (image_write(make_image(1, 1, PIXEL_GREY, "a"), (folder.path / "x").string()) == Error::ok);
  // The mask belongs to the whole process, so it is restored before the first ASSERT, which could
  // leave the function and pass the changed mask on to later tests.
  umask(old_mask);
  ASSERT_TRUE(written);
  struct stat info {};
  ASSERT_EQ(stat((folder.path / "x.pgm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(Write, ReplacesAnEarlierFile) {
  TempFolder folder;
  // The old content is 40 bytes and the new file 12, so overwriting in place without truncating
  // would leave a visible tail.
  write_file(folder.path / "x.pgm", "earlier content, longer than the new one");
  ASSERT_EQ(image_write(make_image(1, 1, PIXEL_GREY, "a"), (folder.path / "x").string()),
            Error::ok);
  EXPECT_EQ(text_of(read_file(folder.path / "x.pgm")), "P5\n1 1\n255\na");
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"x.pgm"});
}

// A target that cannot be replaced (a folder of that name) keeps what it was,
// and the temporary file is gone.
TEST(Write, TargetIsAFolder) {
  TempFolder folder;
  fs::create_directory(folder.path / "x.ppm");
  // The file inside makes the folder non-empty and proves afterwards that it was neither cleared
  // nor replaced by a new one.
  write_file(folder.path / "x.ppm" / "inside", "kept");
  EXPECT_EQ(image_write(make_image(1, 1, PIXEL_RGB, "abc"), (folder.path / "x").string()),
            Error::cannot_write);
  EXPECT_TRUE(fs::is_directory(folder.path / "x.ppm"));
  EXPECT_EQ(folder_entries(folder.path / "x.ppm"), std::vector<std::string>{"inside"});
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"x.ppm"});
}

// A write that fails half-way (here the file-size limit, as a full disk would)
// leaves the earlier file byte for byte and no temporary file.  The limit is set
// in a child process so that it does not reach the rest of the tests.
TEST(Write, FailedWriteKeepsEarlierFile) {
  TempFolder folder;
  const std::string earlier = "P5\n1 1\n255\nE";
  write_file(folder.path / "x.pgm", earlier);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that writes past its file-size limit. Ignored, it
    // lets the write fail with an error that image_write has to report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The file would take 15 header bytes and 10000 pixels, 10015 bytes against a limit of 4096,
    // so the write fails after it has begun.
    const Image big = *image_create(100, 100, PIXEL_GREY);
    // _exit skips destructors and exit handlers, so the child neither destroys its copy of the
    // TempFolder nor runs on into the rest of the test program. Status 3 stands for the expected
    // failure and 0 for a write wrongly reported as done.
    _exit((image_write(big, (folder.path / "x").string()) == Error::ok) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended by itself, so death by a signal is ruled
  // out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the write beyond the limit was reported as success";
  EXPECT_EQ(text_of(read_file(folder.path / "x.pgm")), earlier);
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"x.pgm"});
}

TEST(Write, FolderWithoutWritePermission) {
  // Permission bits do not hold root back, so the write would succeed and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  TempFolder folder;
  const std::string earlier = "P5\n1 1\n255\nE";
  write_file(folder.path / "x.pgm", earlier);
  // Only the folder loses write permission, which prevents creating or renaming entries in it. The
  // earlier file keeps its own mode, so a writer that opened it directly would change it and fail
  // the content check.
  fs::permissions(folder.path, fs::perms::owner_write, fs::perm_options::remove);
  const bool written =
      (image_write(make_image(1, 1, PIXEL_GREY, "a"), (folder.path / "x").string()) == Error::ok);
  // The permission comes back before any check, whatever the write returned, because entries
  // cannot be removed from the folder without it.
  fs::permissions(folder.path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(written);
  EXPECT_EQ(text_of(read_file(folder.path / "x.pgm")), earlier);
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"x.pgm"});
}

TEST(WriteWholeFile, EmptyContentMakesEmptyFile) {
  TempFolder folder;
  write_file(folder.path / "f", "old");
  ASSERT_TRUE(write_whole_file((folder.path / "f").string(), {}));
  EXPECT_TRUE(read_file(folder.path / "f").empty());
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"f"});
}

// A failed write gives the system's own reason, whichever step failed: the
// temporary file's creation or the rename over the target.
TEST(WriteWholeFile, FailureCarriesTheSystemsReason) {
  struct Case {
    const char* what;
    const char* target;
    int reason;
  };
  const Case cases[] = {
      {"missing folder", "none/f", ENOENT},
      {"a file where a folder should be", "plain/f", ENOTDIR},
      {"a folder in the target's place", "folder", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    write_file(folder.path / "plain", "a file");
    fs::create_directory(folder.path / "folder");
    const Result<void> written = write_whole_file((folder.path / c.target).string(), {});
    EXPECT_EQ(written.error, Error::cannot_write);
    EXPECT_EQ(written.detail.system_error, c.reason);
    EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"folder", "plain"}));
  }
}

}  // namespace
}  // namespace tessaline::testing
