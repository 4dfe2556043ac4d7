// FlashPix through the codec interface: what we write reads back at every
// level, independent readers (olefile, exiftool) see the structure and
// properties we mean, hand-built files exercise the tile kinds and colour
// spaces we do not write, and damaged files fail with their codes.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ImageCodec.h"
#include "platform/LibraryCodecs.h"
#include "platform/OleCompound.h"
#include "support/CodecTestTools.h"
#include "support/TestSupport.h"

namespace rovane {
namespace {

using ole::GRef;
using test::CommandOutput;
using test::Quote;
using test::ScratchDir;
using test::ToolAvailable;

// ------------------------------------------------------------------ images

struct Image {
  int width = 0, height = 0;
  bool grey = false;
  std::vector<uint8_t> px;
  int Channels() const { return grey ? 1 : 3; }
  size_t Stride() const { return static_cast<size_t>(width) * Channels(); }
  uint8_t At(int x, int y, int c) const { return px[y * Stride() + x * Channels() + c]; }
};

// Smooth gradients with a little texture: compresses like a photograph.
Image TestPicture(int w, int h, bool grey) {
  Image im{w, h, grey, {}};
  im.px.resize(im.Stride() * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < im.Channels(); ++c) {
        const double v = 128 + 90 * std::sin(0.05 * x + 0.9 * c) * std::cos(0.04 * y) + ((x * 7 + y * 13 + c * 5) % 9);
        im.px[y * im.Stride() + x * im.Channels() + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return im;
}

// Our own reading of what a halved level should hold: the mean of each 2 x 2
// block, fewer pixels at odd edges.
Image BoxHalf(const Image& s) {
  Image d{(s.width + 1) / 2, (s.height + 1) / 2, s.grey, {}};
  d.px.resize(d.Stride() * d.height);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      for (int c = 0; c < s.Channels(); ++c) {
        int sum = 0, n = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            if (2 * x + dx < s.width && 2 * y + dy < s.height) {
              sum += s.At(2 * x + dx, 2 * y + dy, c);
              ++n;
            }
        d.px[y * d.Stride() + x * d.Channels() + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
  return d;
}

int MaxDifference(const Image& a, const Image& b) { return test::MaxDifference(a.px, b.px); }

double Psnr(const Image& a, const Image& b) { return test::Psnr(a.px, b.px); }

int Save(const std::string& path, const Image& im, int format, int bits = 24, int quality = 20,
         const BandCallback& band = nullptr, int dpi = 0) {
  ImageView v = test::ViewOf(im.px, im.width, im.height, im.grey);
  v.xResolution = v.yResolution = dpi;
  SaveOptions o;
  o.format = format;
  o.bitsPerPixel = bits;
  o.qualityFactor = quality;
  return WriteImageFile(path, v, o, band);
}

struct Loaded {
  int open = 0, header = 0, decode = 0;
  ImageInfo info;
  Image image;
};

// Opens through the registry, as the raster image will.
Loaded Load(const std::string& path, int askW = 0, int askH = 0, const BandCallback& band = nullptr) {
  Loaded l;
  FileInputStream in(path);
  if (!in.Ok()) {
    l.open = in.OpenError();
    return l;
  }
  auto decoder = OpenDecoder(in, l.open);
  if (!decoder) return l;
  decoder->SetLoadSize(askW, askH);
  if ((l.header = decoder->ReadHeader(l.info)) != kImgSuccess) return l;
  l.image = Image{l.info.width, l.info.height, l.info.grey, {}};
  l.image.px.assign(l.image.Stride() * l.image.height, 0);
  l.decode = decoder->Decode(l.image.px.data(), l.image.Stride(), band);
  return l;
}

// ------------------------------------------------------------------ compound files by hand

struct OleEntry {
  std::string path;  // names joined by '/'; "" is the root
  bool storage = false;
  ole::Guid clsid{};
  std::vector<uint8_t> data;
};

void ReadTree(GsfInfile* dir, const std::string& prefix, std::vector<OleEntry>& out) {
  for (int i = 0; i < gsf_infile_num_children(dir); ++i) {
    GRef<GsfInput> child(gsf_infile_child_by_index(dir, i));
    OleEntry e;
    e.path = prefix + gsf_infile_name_by_index(dir, i);
    e.storage = ole::IsStorage(child.get());
    if (e.storage) {
      gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), e.clsid.data());
      out.push_back(e);
      ReadTree(GSF_INFILE(child.get()), e.path + "/", out);
    } else {
      EXPECT_TRUE(ole::ReadAll(child.get(), size_t{1} << 30, e.data));
      out.push_back(e);
    }
  }
}

std::vector<OleEntry> ReadOle(const std::string& path) {
  FileInputStream in(path);
  int code = 0;
  GRef<GsfInfile> root = ole::OpenCompoundFile(in, code);
  EXPECT_TRUE(root) << code;
  std::vector<OleEntry> entries(1);
  entries[0].storage = true;
  gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root.get()), entries[0].clsid.data());
  ReadTree(root.get(), "", entries);
  return entries;
}

void WriteOle(const std::string& path, const std::vector<OleEntry>& entries) {
  GRef<GsfOutput> sink(gsf_output_stdio_new(path.c_str(), nullptr));
  ASSERT_TRUE(sink);
  std::map<std::string, GRef<GsfOutfile>> dirs;
  std::vector<std::string> order;
  for (const OleEntry& e : entries) {
    if (e.path.empty()) {
      dirs[""].reset(gsf_outfile_msole_new(sink.get()));
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(dirs[""].get()), e.clsid.data());
      order.push_back("");
      continue;
    }
    const size_t slash = e.path.rfind('/');
    GsfOutfile* parent = dirs[slash == std::string::npos ? "" : e.path.substr(0, slash)].get();
    const std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
    GsfOutput* child = gsf_outfile_new_child(parent, name.c_str(), e.storage);
    if (e.storage) {
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child), e.clsid.data());
      dirs[e.path].reset(GSF_OUTFILE(child));
      order.push_back(e.path);
    } else {
      gsf_output_write(child, e.data.size(), e.data.data());
      gsf_output_close(child);
      g_object_unref(child);
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) gsf_output_close(GSF_OUTPUT(dirs[*it].get()));
}

OleEntry* Find(std::vector<OleEntry>& entries, const std::string& path) {
  for (auto& e : entries)
    if (e.path == path) return &e;
  return nullptr;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

ole::Guid FpxId(uint32_t d1) {
  return ole::MakeGuid(d1, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B});
}

std::vector<uint8_t> Prefix(uint32_t id) {
  std::vector<uint8_t> v = {0xFE, 0xFF, 0, 0, 5, 0, 2, 0};
  const ole::Guid g = FpxId(id);
  v.insert(v.end(), g.begin(), g.end());
  Put32(v, 1);
  return v;
}

struct HandTile {
  uint32_t compression;
  uint32_t subtype;
  std::vector<uint8_t> bytes;
};

// A one-level file whose root is the image object itself (no view around it),
// built without our writer.
void BuildSingleLevel(const std::string& path, int w, int h, const std::vector<uint32_t>& colours,
                      const std::vector<HandTile>& tiles, const std::vector<uint8_t>& jpegTables = {}) {
  ole::PropertySetWriter contents;
  contents.AddUInt(0x01000000, 1);
  contents.AddUInt(0x01000002, w);
  contents.AddUInt(0x01000003, h);
  contents.AddUInt(0x02000000, w);
  contents.AddUInt(0x02000001, h);
  std::vector<uint8_t> blob;
  Put32(blob, 1);
  Put32(blob, static_cast<uint32_t>(colours.size()));
  for (uint32_t c : colours) Put32(blob, c);
  contents.AddBlob(0x02000002, blob.data(), blob.size());
  if (!jpegTables.empty()) contents.AddBlob(0x03010001, jpegTables.data(), jpegTables.size());

  std::vector<uint8_t> header = Prefix(0x00010000), data = Prefix(0x00010100);
  for (uint32_t v :
       {36u, uint32_t(w), uint32_t(h), uint32_t(tiles.size()), 64u, 64u, uint32_t(colours.size()), 36u, 16u})
    Put32(header, v);
  for (const HandTile& t : tiles) {
    Put32(header, static_cast<uint32_t>(data.size() - 28));
    Put32(header, static_cast<uint32_t>(t.bytes.size()));
    Put32(header, t.compression);
    Put32(header, t.subtype);
    data.insert(data.end(), t.bytes.begin(), t.bytes.end());
  }
  std::vector<OleEntry> e(5);
  e[0] = {"", true, FpxId(0x56616000), {}};
  e[1] = {"\005Image Contents", false, {}, contents.Build(FpxId(0x56616400))};
  e[2] = {"Resolution 0000", true, FpxId(0x56616100), {}};
  e[3] = {"Resolution 0000/Subimage 0000 Header", false, {}, header};
  e[4] = {"Resolution 0000/Subimage 0000 Data", false, {}, data};
  WriteOle(path, e);
}

std::vector<uint8_t> RawTile(int channels, const std::function<void(int x, int y, uint8_t* px)>& fill) {
  std::vector<uint8_t> t(64 * 64 * channels);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) fill(x, y, &t[(y * 64 + x) * channels]);
  return t;
}

// ------------------------------------------------------------------ tests

TEST(FlashPixCodecTest, ListsEveryLevelAndReadsEachBackExactlyWhenUncompressed) {
  ScratchDir dir;
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const Image source = TestPicture(300, 131, grey);
    const std::string path = dir / (grey ? "grey.fpx" : "colour.fpx");
    ASSERT_EQ(Save(path, source, kFormatFlashPix, grey ? 8 : 24), kImgSuccess);

    const Loaded full = Load(path);
    ASSERT_EQ(full.header, kImgSuccess);
    EXPECT_EQ(full.info.format, kFormatFlashPix);
    EXPECT_EQ(full.info.grey, grey);
    EXPECT_EQ(full.info.bitsPerPixel, grey ? 8 : 24);
    // Halved (rounding up) until the picture fits one 64 x 64 tile.
    const std::vector<std::pair<int, int>> expected = {{300, 131}, {150, 66}, {75, 33}, {38, 17}};
    EXPECT_EQ(full.info.sizes, expected);
    ASSERT_EQ(full.decode, kImgSuccess);
    EXPECT_EQ(full.image.px, source.px);

    Image above = full.image;
    for (size_t i = 1; i < expected.size(); ++i) {
      const Loaded level = Load(path, expected[i].first, expected[i].second);
      ASSERT_EQ(level.decode, kImgSuccess);
      ASSERT_EQ(level.info.width, expected[i].first);
      ASSERT_EQ(level.info.height, expected[i].second);
      EXPECT_LE(MaxDifference(level.image, BoxHalf(above)), 2) << "level " << i;
      above = level.image;
    }
  }
}

TEST(FlashPixCodecTest, LoadSizePicksTheNearestStoredResolution) {
  ScratchDir dir;
  const std::string path = dir / "a.fpx";
  ASSERT_EQ(Save(path, TestPicture(200, 120, false), kFormatFlashPix), kImgSuccess);
  struct Case {
    int askW, askH, width, height;
  } cases[] = {{0, 0, 200, 120}, {100, 60, 100, 60}, {90, 50, 100, 60},
               {48, 32, 50, 30}, {1, 1, 50, 30},     {5000, 5000, 200, 120}};
  for (const Case& c : cases) {
    const Loaded l = Load(path, c.askW, c.askH);
    ASSERT_EQ(l.decode, kImgSuccess);
    EXPECT_EQ(l.info.width, c.width) << c.askW << "x" << c.askH;
    EXPECT_EQ(l.info.height, c.height) << c.askW << "x" << c.askH;
  }
}

TEST(FlashPixCodecTest, JpegTilesReadBackWithinPsnrAtEveryLevel) {
  ScratchDir dir;
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const Image source = TestPicture(210, 150, grey);
    const std::string path = dir / "j.fpx";
    ASSERT_EQ(Save(path, source, kFormatFlashPixJPEG, grey ? 8 : 24, 20), kImgSuccess);
    const Loaded full = Load(path);
    ASSERT_EQ(full.decode, kImgSuccess);
    EXPECT_EQ(full.info.format, kFormatFlashPix);
    EXPECT_GT(Psnr(full.image, source), 35.0);
    Image reference = source;
    for (size_t i = 1; i < full.info.sizes.size(); ++i) {
      reference = BoxHalf(reference);
      const Loaded level = Load(path, full.info.sizes[i].first, full.info.sizes[i].second);
      ASSERT_EQ(level.decode, kImgSuccess);
      ASSERT_EQ(level.info.width, reference.width);
      EXPECT_GT(Psnr(level.image, reference), 33.0) << "level " << i;
    }
  }
}

// The quantisation tables of a JPEG stream, marker segments and all.
std::vector<uint8_t> QuantTables(const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> tables;
  for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
    const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDB) tables.insert(tables.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
    if (jpeg[i + 1] == 0xDA) break;
    i += 2 + length;
  }
  return tables;
}

TEST(FlashPixCodecTest, QualityFactorMeansWhatItMeansForJpegFiles) {
  ScratchDir dir;
  const Image source = TestPicture(80, 80, false);
  for (int factor : {2, 60, 200}) {
    ASSERT_EQ(Save(dir / "t.jpg", source, kFormatJPEG, 24, factor), kImgSuccess);
    ASSERT_EQ(Save(dir / "t.fpx", source, kFormatFlashPixJPEG, 24, factor), kImgSuccess);
    std::ifstream in(dir / "t.jpg", std::ios::binary);
    const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), {});
    auto entries = ReadOle(dir / "t.fpx");
    ole::PropertySetReader contents;
    ASSERT_TRUE(contents.Parse(Find(entries, "Data Object Store 000001/\005Image Contents")->data));
    const uint8_t* tables;
    size_t size;
    ASSERT_TRUE(contents.GetBlob(0x03010001, tables, size));
    const std::vector<uint8_t> shared = QuantTables(std::vector<uint8_t>(tables, tables + size));
    EXPECT_FALSE(shared.empty());
    EXPECT_EQ(shared, QuantTables(jpeg)) << factor;
  }
}

TEST(FlashPixCodecTest, QualityFactorTradesSizeForFidelity) {
  ScratchDir dir;
  const Image source = TestPicture(160, 160, false);
  double lastPsnr = 100;
  uintmax_t lastSize = UINTMAX_MAX;
  for (int factor : {2, 60, 200}) {
    std::string name = "q";  // appended piecewise: GCC 12 warns falsely on operator+ at -O3
    name += std::to_string(factor);
    name += ".fpx";
    const std::string path = dir / name;
    ASSERT_EQ(Save(path, source, kFormatFlashPixJPEG, 24, factor), kImgSuccess);
    const Loaded l = Load(path);
    ASSERT_EQ(l.decode, kImgSuccess);
    const double p = Psnr(l.image, source);
    const uintmax_t size = std::filesystem::file_size(path);
    EXPECT_LT(p, lastPsnr) << factor;
    EXPECT_LT(size, lastSize) << factor;
    lastPsnr = p;
    lastSize = size;
  }
  EXPECT_EQ(Save(dir / "bad.fpx", source, kFormatFlashPixJPEG, 24, 256), kImgInvalidQFactor);
  EXPECT_EQ(Save(dir / "bad.fpx", source, kFormatFlashPix, 4), kImgInvalidBits);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.fpx"));
}

TEST(FlashPixCodecTest, ColourSavedAsGreyAndGreySavedAsColour) {
  ScratchDir dir;
  Image colour{2, 1, false, {0, 0, 255, 255, 255, 255}};  // red, white (B, G, R)
  ASSERT_EQ(Save(dir / "g.fpx", colour, kFormatFlashPix, 8), kImgSuccess);
  Loaded l = Load(dir / "g.fpx");
  ASSERT_EQ(l.decode, kImgSuccess);
  EXPECT_TRUE(l.info.grey);
  EXPECT_EQ(l.image.px, (std::vector<uint8_t>{76, 255}));  // 0.299 x 255

  Image grey{2, 1, true, {10, 200}};
  ASSERT_EQ(Save(dir / "c.fpx", grey, kFormatFlashPix, 24), kImgSuccess);
  l = Load(dir / "c.fpx");
  ASSERT_EQ(l.decode, kImgSuccess);
  EXPECT_FALSE(l.info.grey);
  EXPECT_EQ(l.image.px, (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
}

TEST(FlashPixCodecTest, ResolutionTravelsAsTheDefaultDisplaySize) {
  ScratchDir dir;
  ASSERT_EQ(Save(dir / "r.fpx", TestPicture(300, 150, false), kFormatFlashPix, 24, 0, nullptr, 300), kImgSuccess);
  EXPECT_EQ(Load(dir / "r.fpx").info.xResolution, 300);
  EXPECT_EQ(Load(dir / "r.fpx").info.yResolution, 300);
  EXPECT_EQ(Load(dir / "r.fpx", 150, 75).info.xResolution, 150);  // same paper size, half the pixels
}

TEST(FlashPixCodecTest, ProgressComesPerTileRowAndFalseStops) {
  ScratchDir dir;
  const std::string path = dir / "p.fpx";
  const Image source = TestPicture(100, 150, false);  // levels 150, 75 and 38 rows high
  std::vector<std::pair<int, int>> calls;
  ASSERT_EQ(Save(path, source, kFormatFlashPix, 24, 0,
                 [&](int done, int total) {
                   calls.emplace_back(done, total);
                   return true;
                 }),
            kImgSuccess);
  EXPECT_EQ(calls,
            (std::vector<std::pair<int, int>>{{64, 263}, {128, 263}, {150, 263}, {214, 263}, {225, 263}, {263, 263}}));

  calls.clear();
  const Loaded l = Load(path, 0, 0, [&](int done, int total) {
    calls.emplace_back(done, total);
    return true;
  });
  EXPECT_EQ(l.decode, kImgSuccess);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{64, 150}, {128, 150}, {150, 150}}));

  int seen = 0;
  EXPECT_EQ(Load(path, 0, 0, [&](int, int) { return ++seen < 2; }).decode, kImgAborted);
  EXPECT_EQ(seen, 2);

  // A stopped save leaves the file it would have replaced as it was.
  const auto before = std::filesystem::file_size(path);
  EXPECT_EQ(Save(path, TestPicture(300, 300, false), kFormatFlashPix, 24, 0, [](int, int) { return false; }),
            kImgAborted);
  EXPECT_EQ(std::filesystem::file_size(path), before);
  EXPECT_EQ(Load(path).image.px, source.px);
}

TEST(FlashPixCodecTest, OlefileListsTheStoragesAndStreamsAndReadsTheProperties) {
  const char* python = "/usr/bin/python3";
  if (!ToolAvailable(python) || CommandOutput(std::string(python) + " -c 'import olefile' 2>&1").size() != 0)
    GTEST_SKIP() << "no olefile";
  ScratchDir dir;
  const std::string path = dir / "o.fpx";
  ASSERT_EQ(Save(path, TestPicture(120, 70, false), kFormatFlashPixJPEG, 24, 30), kImgSuccess);
  const std::string script = dir / "list.py";
  std::ofstream(script) << R"(import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(ole.root.clsid)
print(ole.getclsid('Data Object Store 000001'))
for entry in ole.listdir(streams=True, storages=True):
    print('/'.join(entry).replace('\x05', '^E'))
p = ole.getproperties(['Data Object Store 000001', '\x05Image Contents'])
print('resolutions', p[0x01000000], 'size', p[0x01000002], p[0x01000003])
print('level1', p[0x02010000], p[0x02010001], 'level0', p[0x02000000], p[0x02000001])
print('tables', p[0x03010001][:2].hex(), 'max', p[0x03000002])
)";
  const std::string out = CommandOutput(std::string(python) + " " + Quote(script) + " " + Quote(path));
  EXPECT_EQ(out,
            "56616700-C154-11CE-8553-00AA00A1F95B\n"
            "56616000-C154-11CE-8553-00AA00A1F95B\n"
            "^EData Object 000001\n"
            "^EGlobal Info\n"
            "^ESummaryInformation\n"
            "Data Object Store 000001\n"
            "Data Object Store 000001/^EImage Contents\n"
            "Data Object Store 000001/Resolution 0000\n"
            "Data Object Store 000001/Resolution 0000/Subimage 0000 Data\n"
            "Data Object Store 000001/Resolution 0000/Subimage 0000 Header\n"
            "Data Object Store 000001/Resolution 0001\n"
            "Data Object Store 000001/Resolution 0001/Subimage 0000 Data\n"
            "Data Object Store 000001/Resolution 0001/Subimage 0000 Header\n"
            "resolutions 2 size 120 70\n"
            "level1 120 70 level0 60 35\n"
            "tables ffd8 max 1\n");
}

TEST(FlashPixCodecTest, ExiftoolReadsSizeAndColourSpaceFromThePropertySets) {
  const char* exiftool = "/usr/bin/exiftool";
  if (!ToolAvailable(exiftool)) GTEST_SKIP() << "no exiftool";
  ScratchDir dir;
  struct Case {
    bool grey;
    const char* colour;
  } cases[] = {{false, "RGB"}, {true, "Monochrome"}};
  for (const Case& c : cases) {
    const std::string path = dir / "e.fpx";
    ASSERT_EQ(Save(path, TestPicture(321, 99, c.grey), kFormatFlashPix, c.grey ? 8 : 24), kImgSuccess);
    const std::string out = CommandOutput(
        std::string(exiftool) + " -s -s -s -FileType -ImageWidth -ImageHeight -NumberOfResolutions -SubimageColor " +
        Quote(path));
    std::string expected = "FPX\n321\n99\n4\n";
    expected += c.colour;
    expected += "\n";
    EXPECT_EQ(out, expected);
  }
}

// ------------------------------------------------------------------ files we do not write ourselves

TEST(FlashPixCodecTest, SingleColourTilesFillTheirTile) {
  ScratchDir dir;
  // Colour: one byte per channel from the low byte up.
  const std::string colour = dir / "sc.fpx";
  BuildSingleLevel(colour, 100, 40, {0x00030000, 0x00030001, 0x00030002}, {{1, 0x00302010, {}}, {1, 0x00C0B0A0, {}}});
  Loaded l = Load(colour);
  ASSERT_EQ(l.decode, kImgSuccess);
  EXPECT_EQ(l.info.sizes, (std::vector<std::pair<int, int>>{{100, 40}}));
  EXPECT_EQ(l.image.At(0, 0, 2), 0x10);  // red, stored as B, G, R
  EXPECT_EQ(l.image.At(0, 0, 1), 0x20);
  EXPECT_EQ(l.image.At(63, 39, 0), 0x30);
  EXPECT_EQ(l.image.At(64, 0, 2), 0xA0);
  EXPECT_EQ(l.image.At(99, 39, 0), 0xC0);

  // Grey: the reference writer puts the value in the third byte; a value alone
  // in the low byte is read from there.
  const std::string grey = dir / "sg.fpx";
  BuildSingleLevel(grey, 70, 10, {0x00010000}, {{1, 0x00770000, {}}, {1, 0x00000055, {}}});
  l = Load(grey);
  ASSERT_EQ(l.decode, kImgSuccess);
  EXPECT_TRUE(l.info.grey);
  EXPECT_EQ(l.image.At(5, 5, 0), 0x77);
  EXPECT_EQ(l.image.At(69, 9, 0), 0x55);
}

TEST(FlashPixCodecTest, PhotoYccIsRenderedToSrgb) {
  ScratchDir dir;
  const std::string path = dir / "ycc.fpx";
  // Neutral PhotoYCC (chroma at its zero points 156 and 137): the published
  // decoding gives PhotoRGB = 1.3586 Y, which the reference rendering maps to
  // 0 -> 0, 100 -> 126, 247 -> 246 and 346 -> 255. Then a strong red and blue.
  struct Probe {
    uint8_t y, c1, c2;
  } const probes[] = {{0, 156, 137},   {74, 156, 137},  {182, 156, 137},
                      {255, 156, 137}, {100, 100, 220}, {100, 220, 100}};
  BuildSingleLevel(path, 6, 1, {0x00020000, 0x00020001, 0x00020002}, {{0, 0, RawTile(3, [&](int x, int, uint8_t* p) {
                                                                         const Probe& q = probes[std::min(x, 5)];
                                                                         p[0] = q.y;
                                                                         p[1] = q.c1;
                                                                         p[2] = q.c2;
                                                                       })}});
  const Loaded l = Load(path);
  ASSERT_EQ(l.decode, kImgSuccess);
  EXPECT_FALSE(l.info.grey);
  const int neutral[] = {0, 126, 246, 255};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(l.image.At(x, 0, c), neutral[x], 3) << x << "," << c;
  EXPECT_GT(l.image.At(4, 0, 2), l.image.At(4, 0, 1) + 60);  // C2 high: red over green and blue
  EXPECT_GT(l.image.At(4, 0, 2), l.image.At(4, 0, 0) + 60);
  EXPECT_GT(l.image.At(5, 0, 0), l.image.At(5, 0, 2) + 60);  // C1 high: blue over red
}

TEST(FlashPixCodecTest, OpacityIsCompositedOverWhite) {
  ScratchDir dir;
  const std::string path = dir / "a.fpx";
  // Opacity first (as some writers order it), then premultiplied R, G, B.
  BuildSingleLevel(path, 3, 1, {0x00037FFE, 0x00038000, 0x00038001, 0x00038002},
                   {{0, 0, RawTile(4, [](int x, int, uint8_t* p) {
                       const uint8_t a = x == 0 ? 255 : x == 1 ? 0 : 128;
                       p[0] = a;
                       p[1] = static_cast<uint8_t>(200 * a / 255);
                       p[2] = static_cast<uint8_t>(100 * a / 255);
                       p[3] = 0;
                     })}});
  const Loaded l = Load(path);
  ASSERT_EQ(l.decode, kImgSuccess);
  EXPECT_EQ(l.image.px, (std::vector<uint8_t>{0, 100, 200, 255, 255, 255, 127, 177, 227}));
}

TEST(FlashPixCodecTest, JpegTilesWithTheirOwnTablesAndWithoutColourConversion) {
  // A monochrome tile carrying its own tables (table set 0) and one that uses
  // the shared set: both are ordinary JPEG streams made here by our writer's
  // grey path, then rearranged by hand.
  ScratchDir dir;
  Image flat{64, 64, true, std::vector<uint8_t>(64 * 64, 90)};
  ASSERT_EQ(Save(dir / "src.fpx", flat, kFormatFlashPixJPEG, 8, 2), kImgSuccess);
  auto entries = ReadOle(dir / "src.fpx");
  const OleEntry* data = Find(entries, "Data Object Store 000001/Resolution 0000/Subimage 0000 Data");
  const OleEntry* header = Find(entries, "Data Object Store 000001/Resolution 0000/Subimage 0000 Header");
  ASSERT_TRUE(data && header);
  const std::vector<uint8_t> abbreviated(data->data.begin() + 28, data->data.end());
  ole::PropertySetReader contents;
  ASSERT_TRUE(contents.Parse(Find(entries, "Data Object Store 000001/\005Image Contents")->data));
  const uint8_t* tables;
  size_t tablesSize;
  ASSERT_TRUE(contents.GetBlob(0x03010001, tables, tablesSize));
  // Tables (without their end marker) followed by the tile (without its start
  // marker) make one complete stream.
  std::vector<uint8_t> complete(tables, tables + tablesSize - 2);
  complete.insert(complete.end(), abbreviated.begin() + 2, abbreviated.end());

  BuildSingleLevel(dir / "mix.fpx", 128, 64, {0x00010000}, {{2, 0x00001100, complete}, {2, 0x01001100, abbreviated}},
                   std::vector<uint8_t>(tables, tables + tablesSize));
  const Loaded l = Load(dir / "mix.fpx");
  ASSERT_EQ(l.decode, kImgSuccess);
  for (uint8_t v : l.image.px) ASSERT_NEAR(v, 90, 1);
}

// ------------------------------------------------------------------ damaged files

TEST(FlashPixCodecTest, DamagedFilesFailWithTheirCodes) {
  ScratchDir dir;
  const std::string good = dir / "good.fpx";
  ASSERT_EQ(Save(good, TestPicture(150, 100, false), kFormatFlashPix), kImgSuccess);
  const std::string full = "Data Object Store 000001/Resolution 0002/";

  {  // cut short: the directory at the end is gone
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.fpx", std::ios::binary).write(bytes.data(), bytes.size() / 2);
    const Loaded l = Load(dir / "cut.fpx");
    EXPECT_EQ(l.open, kImgSuccess);
    EXPECT_EQ(l.header, kImgReadError);
  }
  {  // the full resolution's pixel stream is missing
    auto e = ReadOle(good);
    std::erase_if(e, [&](const OleEntry& x) { return x.path == full + "Subimage 0000 Data"; });
    WriteOle(dir / "nodata.fpx", e);
    EXPECT_EQ(Load(dir / "nodata.fpx").header, kImgInvalidFormat);
    EXPECT_EQ(Load(dir / "nodata.fpx", 75, 50).decode, kImgSuccess);  // the other levels still read
  }
  {  // the image contents are missing: nothing says what the file holds
    auto e = ReadOle(good);
    std::erase_if(e, [](const OleEntry& x) { return x.path == "Data Object Store 000001/\005Image Contents"; });
    WriteOle(dir / "nocontents.fpx", e);
    EXPECT_EQ(Load(dir / "nocontents.fpx").header, kImgInvalidFormat);
  }
  {  // a tile entry points past the end of the pixel stream
    auto e = ReadOle(good);
    OleEntry* h = Find(e, full + "Subimage 0000 Header");
    Set32(h->data, 28 + 36 + 16 * 5, 0x00F00000);
    WriteOle(dir / "past.fpx", e);
    const Loaded l = Load(dir / "past.fpx");
    EXPECT_EQ(l.header, kImgSuccess);
    EXPECT_EQ(l.decode, kImgReadError);
  }
  {  // the tile table itself runs past the end of its stream
    auto e = ReadOle(good);
    OleEntry* h = Find(e, full + "Subimage 0000 Header");
    h->data.resize(h->data.size() - 16);
    WriteOle(dir / "shorttable.fpx", e);
    EXPECT_EQ(Load(dir / "shorttable.fpx").header, kImgReadError);
  }
  {  // a directory whose links run in a circle (libgsf alone would recurse without end)
    std::ifstream in(good, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t dirAt = (size_t{bytes[48]} | size_t{bytes[49]} << 8 | size_t{bytes[50]} << 16) * 512 + 512;
    // libgsf writes the directory in one run; find two entries by name.
    auto entryNamed = [&](const std::string& name) -> uint32_t {
      for (size_t at = dirAt; at + 128 <= bytes.size(); at += 128) {
        std::string n;
        for (size_t i = 0; i + 1 < 64 && bytes[at + i]; i += 2) n += static_cast<char>(bytes[at + i]);
        if (n == name) return static_cast<uint32_t>((at - dirAt) / 128);
      }
      return UINT32_MAX;
    };
    ASSERT_EQ(entryNamed("Root Entry"), 0u);
    const uint32_t store = entryNamed("Data Object Store 000001");
    const uint32_t contents = entryNamed("\005Image Contents");
    ASSERT_NE(store, UINT32_MAX);
    ASSERT_NE(contents, UINT32_MAX);
    Set32(bytes, dirAt + 128 * contents + 68, store);  // a link back up to its own storage
    std::ofstream(dir / "cycle.fpx", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(Load(dir / "cycle.fpx").header, kImgInvalidFormat);
  }
  {  // a tile compression nobody defined
    BuildSingleLevel(dir / "comp.fpx", 10, 10, {0x00010000}, {{7, 0, std::vector<uint8_t>(100)}});
    EXPECT_EQ(Load(dir / "comp.fpx").decode, kImgUnknownCompression);
  }
  {  // a colour space we cannot show (CIE Lab)
    BuildSingleLevel(dir / "lab.fpx", 10, 10, {0x00050000, 0x00050001, 0x00050002}, {{1, 0, {}}});
    EXPECT_EQ(Load(dir / "lab.fpx").header, kImgUnsupportedSubtype);
  }
  {  // a JPEG tile whose data is not JPEG
    BuildSingleLevel(dir / "notjpeg.fpx", 10, 10, {0x00010000}, {{2, 0, std::vector<uint8_t>(300, 0x41)}});
    EXPECT_EQ(Load(dir / "notjpeg.fpx").decode, kImgInvalidFormat);
  }
  {  // a compound file of another kind, and no compound file at all
    std::vector<OleEntry> e(2);
    e[0] = {"", true, ole::MakeGuid(0x00020906, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}), {}};
    e[1] = {"WordDocument", false, {}, std::vector<uint8_t>(100, 1)};
    WriteOle(dir / "doc.doc", e);
    EXPECT_EQ(Load(dir / "doc.doc").open, kImgInvalidFormat);
    std::ofstream(dir / "text.fpx") << "not an image";
    EXPECT_EQ(Load(dir / "text.fpx").open, kImgInvalidFormat);
  }
}

}  // namespace
}  // namespace rovane
