#include "jobs/InputPlans.h"

#include "BandSetGenerator.h"
#include "ProductGenerator.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using fixtures::kLevel1C;
using fixtures::kLevel2A;
using fixtures::MetadataOf;

void ExpectScales(const kel::TInputPlan& plan, bool known, double offset, const std::string& source) {
  EXPECT_EQ(plan.Refusal, "");
  for (const kel::TBandScale& scale : plan.Scales) {
    EXPECT_EQ(scale.Known, known);
    EXPECT_EQ(scale.Offset, offset);
    EXPECT_EQ(scale.Quantification, 10000);
    EXPECT_EQ(scale.Source, source);
  }
}

}  // namespace

// A product's plans carry what its metadata says, in the folder and in the
// zip, in either colouring; a band file of an unpacked product what the
// product around it says.
TEST(InputPlanScales, ProductsGiveTheirMetadatasScales) {
  TestFolder folder;
  const std::string l2a = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel2A), 16, 16);
  const std::string l1c = fixtures::WriteProduct(folder.path(), MetadataOf(kLevel1C), 16, 16);
  const std::string zip = fixtures::ZipFolder(l2a, folder / "l2a.zip", fixtures::ZipCompression::Stored);
  const struct {
    std::string given;
    kel::TProductColouring colouring;
    double offset;
    const char* source;
  } cases[] = {
      {l2a, kel::TProductColouring::TrueColour, -1000, "MTD_MSIL2A.xml"},
      {l2a, kel::TProductColouring::FalseColour, -1000, "MTD_MSIL2A.xml"},
      {zip, kel::TProductColouring::TrueColour, -1000, "MTD_MSIL2A.xml"},
      {l1c + "/MTD_MSIL1C.xml", kel::TProductColouring::TrueColour, 0, "MTD_MSIL1C.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const std::vector<kel::TInputPlan> plans = kel::ProductPlans(c.given, c.colouring);
    ASSERT_EQ(plans.size(), 1u);
    ExpectScales(plans[0], true, c.offset, c.source);
  }
  ExpectScales(kel::Jpeg2000Plan(fixtures::ProductBandFiles(l2a)[1]), true, -1000, "MTD_MSIL2A.xml");
  ExpectScales(kel::Jpeg2000Plan(fixtures::ProductBandFiles(l1c)[0]), true, 0, "MTD_MSIL1C.xml");
}

// A band file outside any product, and a product that cannot be read: nothing
// says how their values read.
TEST(InputPlanScales, BareBandFilesAndRefusedProductsHaveNone) {
  TestFolder folder;
  const std::vector<std::string> bands = fixtures::WriteBandSet(folder.path(), 16, 16);
  ExpectScales(kel::Jpeg2000Plan(bands[2]), false, 0, "");
  const std::vector<kel::TInputPlan> refused = kel::ProductPlans(folder.WriteText("MTD_MSIL2A.xml", "<x/>"),
                                                                 kel::TProductColouring::TrueColour);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].Refusal, "");
  for (const kel::TBandScale& scale : refused[0].Scales) EXPECT_FALSE(scale.Known);
}
