#!/usr/bin/env cwl-runner
# trimerge-cli as a CWL CommandLineTool, as OGC Earth Observation Application
# Packages are made of. cwltool stages only the files it is given, so the
# set's other bands come along as secondaryFiles of the band file: the
# names that the band code in its name gives (B02, B03, B04, B08, Level-1C
# "_B03.jp2" or Level-2A "_B03_10m.jp2"), each where it exists.
cwlVersion: v1.2
class: CommandLineTool
id: trimerge-cli
label: Sentinel-2 band set to one 48-bit PNG or TIFF
doc: |
  Merges the red, green and blue bands of the set that the band file belongs
  to, unchanged at 16 bits per sample, into one 48-bit TIFF (GeoTIFF keys
  inside) or PNG (with its world file and .aux.xml). See trimerge-cli(1).
requirements:
  InlineJavascriptRequirement: {}
hints:
  SoftwareRequirement:
    packages:
      quillmark: {}
baseCommand: trimerge-cli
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
  format:
    type:
      - "null"
      - type: enum
        symbols: [tiff, png]
    doc: the 48-bit file's format (default tiff)
    inputBinding:
      valueFrom: $("--" + self)
  no_georef:
    type: boolean?
    doc: write no map position
    inputBinding:
      prefix: --no-georef
outputs:
  picture:
    type: File
    outputBinding:
      glob: ["*_48.tif", "*_48.png"]
    secondaryFiles:
      - pattern: ^.pgw
        required: false
      - pattern: .aux.xml
        required: false
