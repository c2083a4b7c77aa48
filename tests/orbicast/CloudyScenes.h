// Cloudy band sets with their cloud masks, written at test time, and the
// independent computation of what leaving the clouds out of the limits
// should give: which band pixels count, the limits from the samples on them,
// the share of the picture left out.
#pragma once

#include "CloudMaskGenerator.h"
#include "ConversionFixtures.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace cloudy {

// A region of band pixels; Right and Bottom exclusive.
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Scene {
  fixtures::MaskImage mask;     // as written: SCL classes, or MSK_CLASSI flags
  bool classification = false;  // MSK_CLASSI flags rather than SCL classes
  int factor = 1;               // band pixels per mask pixel, on each axis
  fixtures::CloudyBands bands;
  std::string red, green, blue, maskFile;

  Area Whole() const { return {0, 0, bands.red.width, bands.red.height}; }

  // Whether the mask left band pixel (x, y) out of the limits, by the rule
  // as stated: SCL 1, 3, 8, 9, 10; MSK_CLASSI opaque clouds or cirrus.
  bool LeftOut(int x, int y) const {
    const int mx = x / factor, my = y / factor;
    if (classification) return mask.at(0, mx, my) != 0 || mask.at(1, mx, my) != 0;
    const int sceneClass = mask.at(0, mx, my);
    return sceneClass == 1 || sceneClass == 3 || sceneClass == 8 || sceneClass == 9 || sceneClass == 10;
  }
  bool Classified(int x, int y) const { return classification || mask.at(0, x / factor, y / factor) != 0; }

  // The samples of `band` in the region on the pixels that count: clear
  // ones, neither left out nor outside the swath.
  std::vector<std::uint16_t> KeptSamples(const fixtures::BandImage& band, const Area& r) const {
    std::vector<std::uint16_t> samples;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (!LeftOut(x, y) && Classified(x, y)) samples.push_back(band.at(x, y));
    return samples;
  }

  // The share of the region's classified pixels left out, in whole percent.
  long Share(const Area& r) const {
    double leftOut = 0, classified = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        leftOut += LeftOut(x, y);
        classified += Classified(x, y);
      }
    return std::lround(100.0 * leftOut / classified);
  }

  // "R: a-b   G: c-d   B: e-f" of the limits from the kept samples.
  std::string LimitsLine(const Area& r, float low = 0.5f, float high = 99.9f) const {
    std::string line;
    const char* names[] = {"R: ", "   G: ", "   B: "};
    const fixtures::BandImage* channels[] = {&bands.red, &bands.green, &bands.blue};
    for (int c = 0; c < 3; ++c) {
      const ExpectedStretch stretch(KeptSamples(*channels[c], r), low, high);
      line += names[c] + std::to_string(stretch.lower) + "-" + std::to_string(stretch.upper);
    }
    return line;
  }

  // The picture of the region: every sample stretched with the limits of
  // the kept ones.
  std::vector<std::uint8_t> Picture(const Area& r, float low = 0.5f, float high = 99.9f, float gamma = 1.4f) const {
    std::vector<std::uint8_t> bytes(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) * 3);
    const fixtures::BandImage* channels[] = {&bands.red, &bands.green, &bands.blue};
    for (int c = 0; c < 3; ++c) {
      const ExpectedStretch stretch(KeptSamples(*channels[c], r), low, high);
      const auto samples = ::Region(*channels[c], r.left, r.top, r.right, r.bottom);
      for (size_t i = 0; i < samples.size(); ++i) bytes[i * 3 + (2 - c)] = stretch.Byte(samples[i], gamma);
    }
    return bytes;
  }
};

// The classes that bands made for a classification mask show: opaque
// clouds bright, cirrus paler, the rest ground of the kinds the hash picks.
inline fixtures::MaskImage ClassesOfFlags(const fixtures::MaskImage& flags) {
  const fixtures::MaskImage ground = fixtures::MakeSceneClasses(flags.width, flags.height, 4, 11);
  fixtures::MaskImage classes{flags.width, flags.height, {std::vector<std::uint8_t>(flags.components[0].size())}};
  for (int y = 0; y < flags.height; ++y)
    for (int x = 0; x < flags.width; ++x) {
      const int kinds[] = {4, 5, 6};
      classes.components[0][static_cast<size_t>(y) * flags.width + x] = static_cast<std::uint8_t>(
          flags.at(0, x, y) ? 9 : flags.at(1, x, y) ? 10 : kinds[ground.at(0, x, y) % 3]);
    }
  return classes;
}

// Writes the scene's red, green and blue bands (B04, B03, B02) as
// "<bandsFolder>/<stem>_B04<suffix>.jp2" and so on, `factor` times the
// mask's size, and the mask at `maskFile`; folders are made as needed.
inline Scene WriteScene(const fixtures::MaskImage& mask, bool classification, int factor, const std::string& bandsFolder,
                        const std::string& stem, const std::string& suffix, const std::string& maskFile) {
  Scene scene;
  scene.mask = mask;
  scene.classification = classification;
  scene.factor = factor;
  scene.bands = fixtures::MakeCloudyBands(classification ? ClassesOfFlags(mask) : mask, factor);
  std::filesystem::create_directories(bandsFolder);
  std::filesystem::create_directories(std::filesystem::path(maskFile).parent_path());
  scene.red = bandsFolder + "/" + stem + "_B04" + suffix + ".jp2";
  scene.green = bandsFolder + "/" + stem + "_B03" + suffix + ".jp2";
  scene.blue = bandsFolder + "/" + stem + "_B02" + suffix + ".jp2";
  scene.maskFile = maskFile;
  fixtures::WriteJp2(scene.red, scene.bands.red);
  fixtures::WriteJp2(scene.green, scene.bands.green);
  fixtures::WriteJp2(scene.blue, scene.bands.blue);
  fixtures::WriteMaskJp2(maskFile, mask);
  return scene;
}

// Scene classes in blocks, every class about as often; bands twice their
// size in R10m, the classification at 20 m in the sibling R20m folder.
inline Scene WriteLevel2AScene(const std::string& imageData, int maskWidth = 300, int maskHeight = 240) {
  const std::string stem = "T33XWJ_20220413T150759";
  return WriteScene(fixtures::MakeSceneClasses(maskWidth, maskHeight, 3), false, 2, imageData + "/R10m", stem, "_10m",
                    imageData + "/R20m/" + stem + "_SCL_20m.jp2");
}

}  // namespace cloudy
