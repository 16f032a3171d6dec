// tessaline-convert on pictures made to take the machine or to be read as
// something else: huge announced sizes, cut-short data, files of formats that
// are no pictures, names that are no regular files, and strips.  Each case is
// one run with a good picture beside it, which must still be converted; the
// memory bombs run under an address-space limit.  Fixtures are made here and
// are small: the huge sizes are only announced.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <vips/vips8>

#include "common/address_sanitizer.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vips::VImage;

using tools::ADDRESS_SANITIZER;

constexpr std::uint64_t BOMB_MEMORY = std::uint64_t{1} << 30;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes encoded(const VImage& image, const char* suffix) {
  void* buffer = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(suffix, &buffer, &size);
  const std::unique_ptr<void, decltype(&g_free)> owned(buffer, g_free);
  const auto* bytes = static_cast<const std::uint8_t*>(owned.get());
  return Bytes(bytes, bytes + size);
}

VImage grey(int width, int height, double value) {
  return (VImage::black(width, height) + value).cast(VIPS_FORMAT_UCHAR);
}

std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void put_be32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put_be32(png, crc32(body, 0));
}

// A PNG header announcing width x height at the given bit depth (grey), with
// a token of picture data.
Bytes png_header(std::uint32_t width, std::uint32_t height, std::uint8_t depth) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {depth, 0, 0, 0, 0});
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  put_chunk(png, "IEND", {});
  return png;
}

// A GIF of screen and frame width x height whose data gives `pixels` pixels
// (at most 3: clear, the pixels, end, in 3-bit codes).
Bytes gif(std::uint16_t width, std::uint16_t height, int pixels) {
  Bytes out = bytes_of("GIF89a");
  const auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.insert(out.end(), {0, 2});
  std::vector<int> codes = {4};
  for (int i = 0; i < pixels; ++i) codes.push_back(1);
  codes.push_back(5);
  std::uint32_t bits = 0;
  int held = 0;
  Bytes data;
  for (const int code : codes) {
    bits |= static_cast<std::uint32_t>(code) << held;
    for (held += 3; held >= 8; held -= 8, bits >>= 8) data.push_back(bits & 0xFF);
  }
  if (held > 0) data.push_back(bits & 0xFF);
  out.push_back(static_cast<std::uint8_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0, ';'});
  return out;
}

// A small JPEG whose frame header announces width x height.
Bytes jpeg_announcing(std::uint16_t width, std::uint16_t height) {
  Bytes jpeg = encoded(grey(16, 16, 100), ".jpg");
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      break;
    }
  return jpeg;
}

Bytes cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

struct HostileCase {
  const char* name;
  std::string file;  // the hostile picture's name, as given
  Bytes (*make)();   // its content; nullptr: made by `prepare`
  std::vector<std::string> options;
  int exit_status;
  std::string message;       // the one line for the file, after "<file>: "
  bool memory_bomb = false;  // run under an address-space limit
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

const std::string PREFIX = "not a picture that can be read: ";

std::vector<HostileCase> cases() {
  return {
      {"GifOf65535Squared",
       "bomb.gif",
       [] { return gif(65535, 65535, 1); },
       {},
       1,
       "65535 x 65535 pixels is more than the limit of 100000000 pixels (--max-pixels)",
       true},
      {"ProgressiveJpegOf65500Squared",
       "bomb.jpg",
       [] { return jpeg_announcing(65500, 65500); },
       {},
       1,
       "65500 x 65500 pixels is more than the limit of 100000000 pixels (--max-pixels)",
       true},
      {"PngOf10000000By100",
       "wide.png",
       [] { return png_header(10'000'000, 100, 1); },
       {},
       1,
       "10000000 x 100 pixels: a side is longer than the limit of 65535 pixels",
       true},
      {"PixelLimitLowered",
       "big.png",
       [] { return png_header(1200, 1000, 8); },
       {"--max-pixels=1000000"},
       1,
       "1200 x 1000 pixels is more than the limit of 1000000 pixels (--max-pixels)"},
      {"MemoryLimit",
       "deep.png",
       [] { return png_header(6000, 6000, 16); },
       {"--max-memory=64"},
       1,
       "decoding needs about 69 MB, more than the memory limit of 64 MB (--max-memory)"},
      // Scaled whole to cover the screen it would be 168 x 10 million pixels.
      {"StripCroppedFirst",
       "strip.png",
       [] { return encoded(grey(1, 60000, 90), ".png"); },
       {},
       0,
       "",
       true},
      {"PlainPpmOfOnePixel",
       "time.ppm",
       [] { return bytes_of("P3\n6000 6000\n255\n1 2 3\n"); },
       {},
       1,
       PREFIX + "the netpbm picture's pixel data ends after 3 of 108000000 samples"},
      {"RawPpmCutShort",
       "short.ppm",
       [] { return bytes_of("P6\n4 4\n255\nabcdef"); },
       {},
       1,
       PREFIX + "the netpbm picture's pixel data ends after 6 of 48 bytes"},
      {"PamCutShort",
       "short.pam",
       [] {
         return bytes_of(
             "P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcdef");
       },
       {},
       1,
       PREFIX + "the PAM file is shorter than its header announces"},
      {"PamBomb",
       "bomb.pam",
       [] {
         return bytes_of(
             "P7\nWIDTH 65535\nHEIGHT 65535\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE "
             "RGB_ALPHA\nENDHDR\n");
       },
       {},
       1,
       "65535 x 65535 pixels is more than the limit of 100000000 pixels (--max-pixels)"},
      {"PamOfAnotherKind",
       "black.pam",
       [] {
         return bytes_of(
             "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE "
             "BLACKANDWHITE\nENDHDR\n\x01");
       },
       {},
       1,
       PREFIX + "a PAM file of this kind (BLACKANDWHITE, maximum value 1) is not read here"},
      {"GifDataAfterOnePixel",
       "one.gif",
       [] { return gif(4, 4, 1); },
       {},
       1,
       PREFIX + "the GIF's picture data ends after 1 of 16 pixels"},
      {"JpegCutShort",
       "cut.jpg",
       [] {
         const Bytes jpeg = encoded(grey(64, 64, 30) + VImage::gaussnoise(64, 64), ".jpg");
         return cut(jpeg, jpeg.size() * 2 / 3);
       },
       {},
       1,
       PREFIX + "VipsJpeg: Premature end of input file"},
      {"MatrixText",
       "numbers.txt",
       [] { return bytes_of("2 2\n1 2\n3 4\n"); },
       {},
       1,
       PREFIX + "a matrix file is not read (only JPEG, PNG, GIF, WebP, TIFF, PBM/PGM/PPM/PFM/PAM, "
                "HEIF/AVIF and SVG)"},
      {"CsvText",
       "numbers.csv",
       [] { return bytes_of("1,2,3\n4,5,6\n"); },
       {},
       1,
       PREFIX + "not JPEG, PNG, GIF, WebP, TIFF, PBM/PGM/PPM/PFM/PAM, HEIF/AVIF and SVG"},
      {"RadianceFile",
       "light.hdr",
       [] {
         return encoded(
             grey(8, 8, 1).bandjoin({grey(8, 8, 1), grey(8, 8, 1)}).cast(VIPS_FORMAT_FLOAT),
             ".hdr");
       },
       {},
       1,
       PREFIX + "a rad file is not read (only JPEG, PNG, GIF, WebP, TIFF, PBM/PGM/PPM/PFM/PAM, "
                "HEIF/AVIF and SVG)"},
      // other.ppm exists; the name is not taken as it with options.
      {"NameWithOptions",
       "other.ppm[memory=true]",
       nullptr,
       {},
       1,
       "cannot open: No such file or directory"},
      {"Fifo", "pipe.png", nullptr, {}, 1, "cannot open: it is a FIFO, not a regular file"},
      {"DevZero", "/dev/zero", nullptr, {}, 1, "cannot open: it is a device, not a regular file"},
      // Rendered whole at its size, this takes far longer than a second.
      {"SlowSvg",
       "slow.svg",
       [] {
         return bytes_of(
             "<svg xmlns='http://www.w3.org/2000/svg' width='9000' height='9000'><filter "
             "id='f'><feGaussianBlur stdDeviation='900'/></filter><rect width='9000' "
             "height='9000' fill='red' filter='url(#f)'/></svg>");
       },
       {"--time-limit=1"},
       1,
       "took longer than the time limit of 1 s (--time-limit)"},
  };
}

struct HostilePictureWhole : ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePictureWhole, RefusedAloneWithItsReason) {
  const HostileCase& c = GetParam();
  TempFolder work;
  write_file(work.path / "good.ppm", read_file(TEST_DATA / "coffee.ppm"));
  if (c.make) write_file(work.path / c.file, c.make());
  if (c.file == "other.ppm[memory=true]")
    write_file(work.path / "other.ppm", read_file(TEST_DATA / "coffee.ppm"));
  if (c.file == "pipe.png") {
    ASSERT_EQ(mkfifo((work.path / c.file).c_str(), 0600), 0);
  }
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"-q", "-o", "out", c.file, "good.ppm"});
  RunOptions options;
  if (c.memory_bomb && !ADDRESS_SANITIZER) options.memory_limit = BOMB_MEMORY;
  const ProgramRun run = run_program(TESSALINE_CONVERT_PROGRAM, arguments, work.path, options);
  EXPECT_EQ(run.exit_status, c.exit_status) << run.standard_error;
  EXPECT_EQ(run.standard_error, c.message.empty() ? "" : c.file + ": " + c.message + "\n");
  EXPECT_TRUE(fs::exists(work.path / "out" / "good" / "picture.prg")) << "the good picture";
  EXPECT_EQ(fs::exists(work.path / "out" / fs::path(c.file).stem() / "picture.ppm"),
            c.exit_status == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePictureWhole, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An SVG's reference to a file beside it is not followed: the white picture
// it names does not show, the red behind it does.
TEST(HostilePictureSvgWhole, ExternalReferencesAreNotFollowed) {
  TempFolder work;
  write_file(work.path / "white.png", encoded(grey(4, 4, 255), ".png"));
  write_file(work.path / "pull.svg",
             std::string("<svg xmlns='http://www.w3.org/2000/svg' "
                         "xmlns:xlink='http://www.w3.org/1999/xlink' width='168' height='160'>"
                         "<rect width='168' height='160' fill='red'/><image xlink:href='white.png' "
                         "width='168' height='160'/></svg>"));
  const ProgramRun run = run_program(TESSALINE_CONVERT_PROGRAM, {"-q", "pull.svg"}, work.path);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const Bytes picture = read_file(work.path / "pull" / "picture.ppm");
  const std::size_t middle = 15 + (80 * 168 + 84) * 3;
  EXPECT_GT(picture.at(middle), 200);
  EXPECT_LT(picture.at(middle + 1), 50);
}

// A picture named twice is converted once and is no failure; one whose name
// has no extension would have its folder take its own name, and says so.
TEST(HostilePictureNamesWhole, NamedTwiceOrWithoutAnExtension) {
  TempFolder work;
  write_file(work.path / "good.ppm", read_file(TEST_DATA / "coffee.ppm"));
  const ProgramRun twice = run_program(TESSALINE_CONVERT_PROGRAM,
                                       {"-q", "good.ppm", "./good.ppm", "good.ppm"}, work.path);
  EXPECT_EQ(twice.exit_status, 0) << twice.standard_error;
  EXPECT_EQ(twice.standard_error, "");
  EXPECT_TRUE(fs::exists(work.path / "good" / "picture.prg"));

  write_file(work.path / "plain", read_file(TEST_DATA / "coffee.ppm"));
  const ProgramRun bare = run_program(TESSALINE_CONVERT_PROGRAM, {"-q", "plain"}, work.path);
  EXPECT_EQ(bare.exit_status, 1);
  EXPECT_EQ(bare.standard_error,
            "plain: its output folder plain/ would be the picture itself (it has no extension: "
            "give -o FOLDER)\n");
}

// Standard input is read as a picture when named "-".
TEST(HostilePictureStdin, DashReadsStandardInput) {
  TempFolder work;
  write_file(work.path / "one.gif", gif(4, 4, 1));
  const ProgramRun run = run_program(
      "/bin/sh", {"-c", std::string(TESSALINE_CONVERT_PROGRAM) + " -q -o out - < one.gif"},
      work.path);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.standard_error,
            "-: " + PREFIX + "the GIF's picture data ends after 1 of 16 pixels\n");

  // Without a folder of its own it would get one named "-".
  write_file(work.path / "two.ppm", read_file(TEST_DATA / "coffee.ppm"));
  for (const char* command : {" -q - < two.ppm", " -q -o out - two.ppm < two.ppm"}) {
    SCOPED_TRACE(command);
    const ProgramRun unnamed =
        run_program("/bin/sh", {"-c", std::string(TESSALINE_CONVERT_PROGRAM) + command}, work.path);
    EXPECT_EQ(unnamed.exit_status, 1);
    EXPECT_NE(unnamed.standard_error.find(
                  "-: standard input has no name for a folder: convert it alone with -o FOLDER"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work.path / "-"));
    EXPECT_FALSE(fs::exists(work.path / "out" / "-"));
  }
}

}  // namespace
}  // namespace tessaline::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const int status = RUN_ALL_TESTS();
  vips_shutdown();
  return status;
}
