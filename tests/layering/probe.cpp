// Compiled as part of one layer, with that layer's include paths and nothing else: the build of this
// file shows whether the layer may include NEB_PROBE_HEADER.
#include NEB_PROBE_HEADER
