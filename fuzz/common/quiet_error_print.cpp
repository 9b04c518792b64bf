// Takes the place of the engine's error printer in the fuzz targets. The
// record operations print one line for every record that does not decode,
// which on hostile input is nearly every run: millions of lines that would
// only slow the run and fill its log. Sanitizer reports and the targets'
// own invariant messages do not go through it.

extern "C" __attribute__((visibility("default"))) void tlvu_error_print(const char *, ...) {}
