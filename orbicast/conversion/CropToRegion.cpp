#include "conversion/CropToRegion.h"

#include <algorithm>
#include <cstdio>

namespace orbicast {

TCropRegion CropInPixelsOf(const TCropRegion& crop, int divisor) {
  if (divisor <= 1) return crop;
  // Negative values are refused later as they are; floor and ceiling keep them negative.
  auto floorDiv = [divisor](std::int32_t v) { return v >= 0 ? v / divisor : -((-v + divisor - 1) / divisor); };
  auto ceilDiv = [divisor](std::int32_t v) { return v >= 0 ? (v + divisor - 1) / divisor : -(-v / divisor); };
  // The far edge moves with the near one onto the band's grid before it is
  // rounded up: rounding both outwards on their own gave a region whose
  // edges lie mid-pixel (the centre half at 60 m) a pixel more than its size.
  auto farEdge = [&](std::int32_t nearEdge, std::int32_t edge) {
    return nearEdge >= 0 && nearEdge <= edge ? ceilDiv(edge - nearEdge % divisor) : ceilDiv(edge);
  };
  return {floorDiv(crop.Left), floorDiv(crop.Top), farEdge(crop.Left, crop.Right), farEdge(crop.Top, crop.Bottom)};
}

TCropDecision DecideCrop(const TCropRegion& crop, std::int32_t width, std::int32_t height) {
  TCropDecision decision;
  if (crop.Left == 0 && crop.Top == 0 && crop.Right == width && crop.Bottom == height) return decision;
  decision.Left = std::min(std::min(crop.Left, crop.Right), width);
  decision.Right = std::min(std::max(crop.Left, crop.Right), width);
  decision.Top = std::min(std::min(crop.Top, crop.Bottom), height);
  decision.Bottom = std::min(std::max(crop.Top, crop.Bottom), height);
  const bool fits = decision.Left >= 0 && decision.Left < decision.Right && decision.Top >= 0 &&
                    decision.Top < decision.Bottom;
  decision.Kind = fits ? TCropDecision::Rectangle : TCropDecision::Refused;
  return decision;
}

TCropOrigin OriginOf(const TCropDecision& decision) {
  if (decision.Kind != TCropDecision::Rectangle) return {};
  return {decision.Left, decision.Top};
}

std::string CropRefusedMessage(const TCropRegion& crop, std::int32_t width, std::int32_t height) {
  char message[320];
  std::snprintf(message, sizeof message,
                "Selected crop limits: (L:%d  T:%d  R:%d  B:%d) are incompatible with the image dimensions "
                "(W:%d  H:%d).  Crop request is ignored",
                crop.Left, crop.Top, crop.Right, crop.Bottom, width, height);
  return message;
}

TCropOrigin CropToRegion(kel::TDib& image, const TCropRegion& crop,
                  const std::function<void(const std::string&)>& showMessage) {
  const auto width = static_cast<std::int32_t>(image ? FreeImage_GetWidth(image.get()) : 0);
  const auto height = static_cast<std::int32_t>(image ? FreeImage_GetHeight(image.get()) : 0);
  const TCropDecision decision = DecideCrop(crop, width, height);
  // Without an image there is nothing to crop: the failure to load it was
  // told, and a message about its dimensions would point away from it.
  if (decision.Kind == TCropDecision::WholeImage || !image) return {};
  kel::TDib copy(image && decision.Kind == TCropDecision::Rectangle
                     ? FreeImage_Copy(image.get(), decision.Left, decision.Top, decision.Right, decision.Bottom)
                     : nullptr);
  if (copy) {
    image = std::move(copy);
    return OriginOf(decision);
  }
  showMessage(CropRefusedMessage(crop, width, height));
  return {};
}

}  // namespace orbicast
