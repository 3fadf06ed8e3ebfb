/*
 * Builds ICC profiles in memory with Little CMS and wraps profile bytes for use in PNG and JPEG
 * files. The profile builders all end in serialise, which closes the handle it is given, so a
 * handle is dead once it has been passed there. The CMYK builder fills a lookup table by calling
 * ink_to_lab at its grid points, with an sRGB-to-Lab transform handed over as cargo. The two
 * embedding functions accept any profile bytes, whichever way they were made.
 */
#include "support/icc_support.h"

#include <algorithm>

#include <lcms2.h>
#include <zlib.h>

#include "support/test_support.h"

namespace testsupport {
namespace {

// Takes ownership of the handle. The first save has no buffer and only reports the size; the
// second fills the vector.
std::vector<uint8_t> serialise(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

// Full cyan alone (65535, 0, 0, 0) gives RGB (0, 65535, 65535), and full k gives black whatever
// the rest. Adding 0.5 makes the truncating cast round to nearest. A zero return would stop the
// table sampling.
int ink_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto to_lab = static_cast<cmsHTRANSFORM>(cargo);
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  const cmsUInt16Number rgb[3] = {cmsUInt16Number((1 - c) * (1 - k) * 65535 + 0.5),
                                  cmsUInt16Number((1 - m) * (1 - k) * 65535 + 0.5),
                                  cmsUInt16Number((1 - y) * (1 - k) * 65535 + 0.5)};
  cmsDoTransform(to_lab, rgb, out, 1);
  return 1;
}

}  // namespace

std::vector<uint8_t> plain_cmyk_profile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
  // Nine grid points for each of four inks make 9^4 = 6561 nodes of three Lab values.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, ink_to_lab, to_lab, 0);
  // The A-to-B layout needs curves around the table; identity ones do.
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(pipe, cmsAT_END, clut);
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  // The tag keeps its own copy, so the pipeline and the stages it owns can be freed before the
  // profile is saved.
  cmsWriteTag(p, cmsSigAToB0Tag, pipe);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(pipe);
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return serialise(p);
}

std::vector<uint8_t> wide_gamut_rgb_profile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // One curve serves all three channels, so it is freed once.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return serialise(p);
}

std::vector<uint8_t> grey_profile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return serialise(p);
}

std::vector<uint8_t> srgb_profile() { return serialise(cmsCreate_sRGBProfile()); }

std::vector<uint8_t> profile_iccp_chunk(const std::string& name, const std::vector<uint8_t>& profile) {
  uLongf packed_size = compressBound(uLong(profile.size()));
  std::vector<uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, profile.data(), uLong(profile.size()));
  packed.resize(packed_size);
  std::vector<uint8_t> data(name.begin(), name.end());
  data.insert(data.end(), {0, 0});  // name terminator, compression method
  data.insert(data.end(), packed.begin(), packed.end());
  return png_chunk("iCCP", data);
}

std::vector<uint8_t> embed_icc_profile(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& profile) {
  // A segment length is at most 65535 and includes 16 bytes of overhead: 2 length, 12 signature, 2
  // numbering. A 70000-byte profile thus gives two pieces, of 65519 and 4481 bytes; an empty one
  // gives none.
  const size_t piece = 65519;
  const size_t count = (profile.size() + piece - 1) / piece;
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t start = i * piece, size = std::min(piece, profile.size() - start);
    const size_t length = size + 16;
    out.insert(out.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
    const char sig[] = "ICC_PROFILE";
    // The 12 bytes include the string's terminating zero, which is part of the signature.
    out.insert(out.end(), sig, sig + 12);
    out.push_back(uint8_t(i + 1));
    out.push_back(uint8_t(count));
    out.insert(out.end(), profile.begin() + start, profile.begin() + start + size);
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace testsupport
