/*
 * Resamples 16-bit mono samples with libsoxr from 11025 per second to the card's rate. In web
 * builds Open always fails and Process writes nothing.
 */
#include "platform/audio_clear.h"

#include "platform/audio.h"

#ifndef QM_WEB
#include <soxr.h>
#endif

namespace qm {

ClearResampler::~ClearResampler() {
#ifndef QM_WEB
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
#endif
}

bool ClearResampler::Open(int32_t outRate, std::string& error) {
#ifndef QM_WEB
  if (outRate <= 0) {
    error = "no output rate";
    return false;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // High quality with a minimum-phase filter.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_MINIMUM_PHASE);
  soxr_error_t e = nullptr;
  soxr_t s = soxr_create(kAudioRate, outRate, 1, &e, &io, &quality, nullptr);
  if (!s) {
    error = e ? e : "the resampler cannot be made";
    return false;
  }
  soxr_ = s;
  outRate_ = outRate;
  return true;
#else
  (void)outRate;
  error = "no resampler in the page";
  return false;
#endif
}

size_t ClearResampler::Process(const int16_t* in, size_t count, int16_t* out, size_t room) {
#ifndef QM_WEB
  if (!soxr_) return 0;
  size_t used = 0, made = 0;
  // soxr_process returns a non-null error text on failure; the failure is reported only as zero
  // samples written.
  if (soxr_process(static_cast<soxr_t>(soxr_), in, count, &used, out, room, &made)) return 0;
  return made;
#else
  (void)in, (void)count, (void)out, (void)room;
  return 0;
#endif
}

}  // namespace qm
