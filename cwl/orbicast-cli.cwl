#!/usr/bin/env cwl-runner
# orbicast-cli as a CWL CommandLineTool, as OGC Earth Observation Application
# Packages are made of. cwltool stages only the files it is given, so the
# set's other bands come along as secondaryFiles of the band file: the
# names that the band code in its name gives (B02, B03, B04, B08, Level-1C
# "_B03.jp2" or Level-2A "_B03_10m.jp2"), each where it exists.
cwlVersion: v1.2
class: CommandLineTool
id: orbicast-cli
label: Sentinel-2 band set to a colour JPEG
doc: |
  Converts the band set that the band file belongs to into a colour JPEG,
  stretched between histogram limits with a gamma curve (B04, B03, B02 for
  a B02, B03 or B04 file; B08, B04, B03 for a B08 file), with its world file
  and .aux.xml when the bands lie on a map. See orbicast-cli(1).
requirements:
  InlineJavascriptRequirement: {}
hints:
  SoftwareRequirement:
    packages:
      quillmark: {}
baseCommand: orbicast-cli
arguments:
  - --quiet
  - prefix: --output-dir
    valueFrom: $(runtime.outdir)
inputs:
  band:
    type: File
    doc: a band file of the set (..._B02.jp2, _B03, _B04 or _B08)
    inputBinding:
      position: 1
    secondaryFiles:
      - pattern: |
          ${
            var m = self.basename.match(/^(.*_)(B0[2348])((_[0-9]+m)?\.jp2)$/i);
            if (!m) return [];
            var others = [];
            ["B02", "B03", "B04", "B08"].forEach(function (band) {
              if (band != m[2].toUpperCase()) others.push(m[1] + band + m[3]);
            });
            return others;
          }
        required: false
  crop:
    type: string?
    doc: crop region L,T,R,B in full-image pixels
    inputBinding:
      prefix: --crop
  limits:
    type: string?
    doc: histogram limits MIN,MAX in parts per thousand
    inputBinding:
      prefix: --limits
  gamma:
    type: int?
    doc: gamma in percent (50..200)
    inputBinding:
      prefix: --gamma
  quality:
    type:
      - "null"
      - type: enum
        symbols: [superb, good, normal]
    inputBinding:
      prefix: --quality
  no_georef:
    type: boolean?
    doc: write no world file nor .aux.xml
    inputBinding:
      prefix: --no-georef
  max_size:
    type: int?
    doc: a quick look instead, at most this many pixels on its longer side (NAME-processed-Npx.jpg)
    inputBinding:
      prefix: --max-size
outputs:
  picture:
    type: File
    outputBinding:
      glob: "*-processed*.jpg"
    secondaryFiles:
      - pattern: ^.jgw
        required: false
      - pattern: .aux.xml
        required: false
