#!/usr/bin/env bash
# A short soak: six shows of the very short song follow each other by themselves (the
# validation layer off here: the unit tests draw the girls with it on).
VYN_SOAK_VALIDATION=0 exec bash "$(dirname "$0")/../../scripts/soak" 6 "$1"
