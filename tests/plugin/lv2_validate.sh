#!/bin/sh
# lv2_validate (sord_validate against the installed LV2 schemas) on every Turtle
# file of a bundle: prints what it finds and fails on any error.
out=$(lv2_validate "$1"/*.ttl 2>&1)
status=$?
printf '%s\n' "$out" | grep -v -e '^Loading' -e '^Skipping'
[ "$status" -eq 0 ] && printf '%s\n' "$out" | grep -q '^Found 0 errors'
