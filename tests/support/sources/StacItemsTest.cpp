// The real items of each archive: which asset feeds each band, the scene
// classification and the metadata, hrefs resolved against the item's place,
// and the documents that are refused.
#include "sources/StacItems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Needs QUILLMARK_TEST_FILES to name the folder that holds stac/. A file that cannot be opened
// gives an empty string, not an error here.
std::string Item(const std::string& name) {
  std::ifstream in(std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/stac/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "-" stands for an asset the item does not have, so the tables can expect an absence as plainly
// as a key.
std::string KeyOf(const std::optional<kel::TItemAsset>& asset) { return asset ? asset->Key : "-"; }

TEST(StacItems, EachArchivesItemGivesItsBandsBySomeKey) {
  // `items` counts the whole document, while the other columns describe its first item. Where
  // `refusal` is filled in, the columns from id to redHrefEnd are not compared.
  const struct {
    std::string file;
    std::size_t items;
    std::string id, red, green, blue, nir, scl, metadata, redHrefEnd, refusal;
  } cases[] = {
      {"earthsearch-sentinel-2-c1-l2a-S2B_T20EPT_20250731T131905_L2A.json", 1, "S2B_T20EPT_20250731T131905_L2A", "red",
       "green", "blue", "nir", "scl", "product_metadata", "/B04.tif", ""},
      // The legacy collection's COGs, not their "-jp2" twins in a requester-pays bucket.
      {"earthsearch-sentinel-2-l2a-S2B_20EPT_20250731_0_L2A.json", 1, "S2B_20EPT_20250731_0_L2A", "red", "green",
       "blue", "nir", "scl", "product_metadata", "/B04.tif", ""},
      {"earthsearch-sentinel-2-l1c-S2B_20EPT_20250731_0_L1C.json", 1, "S2B_20EPT_20250731_0_L1C", "red", "green",
       "blue", "nir", "-", "product_metadata", "/B04.jp2", ""},
      {"earthsearch-v0-S2A_28QCH_20200714_0_L2A.json", 1, "S2A_28QCH_20200714_0_L2A", "B04", "B03", "B02", "B08",
       "SCL", "-", "/B04.tif", ""},
      {"planetary-computer-two-items.json", 2, "S2B_MSIL2A_20240825T173909_R098_T13TDE_20240825T215747", "B04", "B03",
       "B02", "B08", "SCL", "product-metadata", "_B04_10m.tif", ""},
      // Trimmed to B02 of its bands: the others are made from it where a test needs them.
      {"copernicus-dataspace-S2C_MSIL2A_20250330T100051_N0511_R122_T33UWP_20250330T145914-trimmed.json", 1, "", "-",
       "-", "-", "-", "-", "-", "", "has no red, green and blue band assets"},
      {"stactools-S2B_MSIL2A_20220413T150759_T33XWJ.json", 1, "S2B_T33XWJ_20220413T150756_L2A", "red", "green", "blue",
       "nir", "scl", "product_metadata",
       "/items/GRANULE/L2A_T33XWJ_A026649_20220413T150756/IMG_DATA/R10m/T33XWJ_20220413T150759_B04_10m.tif",
       ""},
      {"not-sentinel-2-earthsearch-sentinel-1-grd-item.json", 1, "", "-", "-", "-", "-", "-", "-", "",
       "is not of Sentinel-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The location is made up and need not exist, as the text is passed in separately. It shows in
    // relative hrefs: the stactools case expects its red band below "/items/", the folder given
    // here.
    const kel::TStacDocument document = kel::ParseStacDocument(Item(c.file), "/data/items/" + c.file);
    // A document and its items are refused separately: one that parses but holds an unusable item
    // has no refusal of its own, and the reason is on the item.
    ASSERT_EQ(document.Refusal, "");
    ASSERT_EQ(document.Items.size(), c.items);
    const kel::TStacItem& item = document.Items.front();
    if (!c.refusal.empty()) {
      EXPECT_NE(item.Refusal.find(c.refusal), std::string::npos) << item.Refusal;
      continue;
    }
    EXPECT_EQ(item.Refusal, "");
    EXPECT_EQ(item.Id, c.id);
    // Joined into one string, such as "B04 B03 B02 B08", so a failure shows all four bands
    // together and a swap is easy to see.
    EXPECT_EQ(KeyOf(item.Red) + " " + KeyOf(item.Green) + " " + KeyOf(item.Blue) + " " + KeyOf(item.Nir),
              c.red + " " + c.green + " " + c.blue + " " + c.nir);
    EXPECT_EQ(KeyOf(item.SceneClassification), c.scl);
    EXPECT_EQ(KeyOf(item.ProductMetadata), c.metadata);
    // Stops the test before the dereference below if there is no red asset.
    ASSERT_TRUE(item.Red);
    const std::string& href = item.Red->Href;
    // Tests how the href ends, leaving its host and leading folders open. The length check must
    // come first: the unsigned subtraction would wrap for a shorter href, and compare throws when
    // its start lies past the end.
    EXPECT_TRUE(href.size() >= c.redHrefEnd.size() &&
                href.compare(href.size() - c.redHrefEnd.size(), c.redHrefEnd.size(), c.redHrefEnd) == 0)
        << href;
  }
}

TEST(StacItems, HrefsResolveAgainstTheItemsOwnPlace) {
  const struct {
    std::string href, location, resolved;
  } cases[] = {
      {"./B04.tif", "/data/item.json", "/data/B04.tif"},
      {"B04.tif", "items/item.json", "items/B04.tif"},
      {"B04.tif", "item.json", "B04.tif"},
      {"/abs/B04.tif", "/data/item.json", "/abs/B04.tif"},
      {"file:///abs/B04.tif", "/data/item.json", "/abs/B04.tif"},
      {"https://h/x/B04.tif", "/data/item.json", "https://h/x/B04.tif"},
      {"s3://bucket/k/B04.jp2", "https://h/item.json", "s3://bucket/k/B04.jp2"},
      {"./B04.tif", "https://h/a/b/item.json?x=1", "https://h/a/b/B04.tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::ResolveHref(c.href, c.location), c.resolved) << c.href;
}

TEST(StacItems, DocumentsThatAreNoItemsAreRefused) {
  // These are refused as a whole, before there is an item to carry a reason.
  const struct {
    std::string json, refusal;
  } cases[] = {
      {"{not json", "not JSON"},
      {"{\"type\": \"Catalog\"}", "not a STAC item or item collection"},
      {"{\"type\": \"FeatureCollection\", \"features\": []}", "an item collection without items"},
  };
  for (const auto& c : cases) {
    const kel::TStacDocument document = kel::ParseStacDocument(c.json, "x.json");
    EXPECT_NE(document.Refusal.find(c.refusal), std::string::npos) << c.json << ": " << document.Refusal;
  }
  // A Feature counts as an item even with no assets, so the document is accepted and the item is
  // refused. The constellation is given so that the refusal is about the bands and not about the
  // mission.
  const kel::TStacDocument noBands = kel::ParseStacDocument(
      "{\"type\": \"Feature\", \"id\": \"x\", \"properties\": {\"constellation\": \"sentinel-2\"}, \"assets\": {}}",
      "x.json");
  ASSERT_EQ(noBands.Items.size(), 1u);
  EXPECT_NE(noBands.Items[0].Refusal.find("no red, green and blue"), std::string::npos);
  // The ending counts in either case and with a query behind it, but it needs its dot: a file just
  // called "json" is not taken.
  EXPECT_TRUE(kel::IsStacInput("a/item.JSON"));
  EXPECT_TRUE(kel::IsStacInput("https://h/search.json?page=2"));
  EXPECT_FALSE(kel::IsStacInput("a/json"));
}

}  // namespace
