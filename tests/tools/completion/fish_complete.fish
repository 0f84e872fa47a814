#!/usr/bin/env fish
# The candidates fish's completion offers for a command line, one a line (without their
# descriptions): the script is sourced and fish asked with complete --do-complete.
#
#   fish_complete.fish SCRIPT LINE
source $argv[1]; or exit 2
complete --do-complete $argv[2] | string replace -r '\t.*' '' | sort -u
