// The block loop compiled for the avx2 kernel, with AVX2 and BMI1.
#include "kernels/block_loop.h"
#include "kernels/kernel_list.h"

// Built where the table holds the kernel.
#ifdef GROVIN_X86_KERNELS

namespace {

// The loop is compiled whole (flatten), so that the search sits inside it instead of behind a
// call per 64 bytes. read_start_line goes inside too: out of line, a file of markers alone took
// 2.6 times the CPU time of the loop before the batches, and 1.8 times in line; the usual lines
// pay 0.3 instructions a start line more for it (AMD EPYC, Linux 7.3).
__attribute__((target("avx2,bmi"), flatten)) std::optional<tp_answer>
read_line(const code_index &index, const char *line, const char *end, bool at_eof) {
  return read_start_line<avx2::search>(index, line, end, at_eof);
}

// The judge of a printed format stays out of line, called once a stretch: in line, or called
// for each batch, it made the loop slower for the lines it does not take.
[[gnu::noinline]] __attribute__((target("avx2,bmi"), flatten)) printed_run
judge_printed_avx2_run(const loop_input &in, const char *lines, const uint32_t *line_ends,
                       size_t count, printed_state &format) {
  return judge_printed<judge_printed_avx2>(in, lines, line_ends, count, format);
}

__attribute__((target("avx2,bmi"), flatten)) stream_status
filter_avx2(const code_index &index, block_state &state, const char *begin, const char *end,
            bool at_eof, block_room &room) {
  return filter_bytes<avx2::search, judge_avx2, read_line, judge_printed_avx2,
                      judge_printed_avx2_run>(index, state, begin, end, at_eof, room);
}

} // namespace

stream_status avx2_kernel::filter(const code_index &index, block_state &state, const char *begin,
                                  const char *end, bool at_eof, block_room &room) {
  return filter_avx2(index, state, begin, end, at_eof, room);
}

#endif
