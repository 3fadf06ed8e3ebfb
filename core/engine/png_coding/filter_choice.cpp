/*
 * Picks a row-filter code and installs it in two places: the Job keeps the code itself, the
 * encoder state its translated form.
 */
#include "core/engine/png_coding/filter_choice.h"

#include "core/engine/job.h"
#include "core/engine/png_coding/trial_settings.h"

void apply_filter_code(unsigned code, EncoderState& state, Job& job) {
  job.filter_strategy = uint8_t(code);
  state.filter_strategy = translate_filter_code(code);
}

void choose_filter_strategy(EncoderState& state, Job& job) {
  apply_filter_code(choose_filter_code(job), state, job);
}

// Pass 0 takes the type from the PNG info, any other pass from the chosen format.
void note_color_type(unsigned pass, const EncoderState& state, Job& job) {
  const unsigned type = pass == 0 ? unsigned(state.info_png.color.colortype) : unsigned(state.chosen_format.colortype);
  record_color_type(type, job);
}
