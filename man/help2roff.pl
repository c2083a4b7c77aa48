#!/usr/bin/perl
# Makes a command's manual page from its --help text, so the page always says
# what the program says:
#   help2roff.pl PAGE PROGRAM NAME SUMMARY VERSION TAIL...
# The usage line becomes the SYNOPSIS, the paragraphs before the options the
# DESCRIPTION, the option lines ("  --opt ARG   text", continued at column
# 22) the OPTIONS, a paragraph starting "Exit status:" the EXIT STATUS, the
# other paragraphs after the options more DESCRIPTION; the hand-written
# sections of each TAIL file (ENVIRONMENT, FILES, EXAMPLES, SEE ALSO) follow.
use strict;
use warnings;

my ($page, $program, $name, $summary, $version, @tails) = @ARGV;
die "usage: help2roff.pl PAGE PROGRAM NAME SUMMARY VERSION TAIL...\n" unless @tails;

open(my $help, '-|', $program, '--help') or die "cannot run $program: $!\n";
my @lines = <$help>;
close($help) or die "$program --help failed\n";
chomp @lines;

# Text as roff shows it literally: backslashes, minus signs, and a dot or
# quote at the start of a line.
sub roff {
  my ($text) = @_;
  $text =~ s/\\/\\e/g;
  $text =~ s/-/\\-/g;
  $text =~ s/^([.'])/\\&$1/mg;
  return $text;
}

my $usage = shift @lines;
$usage =~ s/^usage: \Q$name\E\s*// or die "no usage line for $name\n";

# Paragraphs, and the option lines among them.
my (@before, @after, @options, $exit);
my $paragraph = '';
my $seenOptions = 0;
my $flush = sub {
  return if $paragraph eq '';
  if ($paragraph =~ /^Exit status:/) { $exit = $paragraph; }
  elsif ($seenOptions) { push @after, $paragraph; }
  else { push @before, $paragraph; }
  $paragraph = '';
};
for my $line (@lines) {
  if ($line =~ /^  (-\S.*?)(?:\s{2,}(\S.*))?$/) {
    $flush->();
    $seenOptions = 1;
    push @options, [$1, $2 // ''];
  } elsif ($line =~ /^\s{6,}(\S.*)$/ && @options && $paragraph eq '') {
    $options[-1][1] .= ($options[-1][1] eq '' ? '' : ' ') . $1;
  } elsif ($line eq '') {
    $flush->();
  } else {
    $paragraph .= ($paragraph eq '' ? '' : "\n") . $line;
  }
}
$flush->();

# Written beside the page and renamed, so a failed run leaves no half page.
open(my $out, '>', "$page.new") or die "cannot write $page.new: $!\n";
select $out;

my $upper = uc $name;
print ".\\\" Made from \"$name --help\" by man/help2roff.pl; edit the program's help text, not this.\n";
print ".TH \"" . roff($upper) . "\" 1 \"\" \"Quillmark $version\" \"User Commands\"\n";
print ".SH NAME\n", roff($name), " \\- ", roff($summary), "\n";
print ".SH SYNOPSIS\n.B ", roff($name), "\n", roff($usage), "\n";
print ".SH DESCRIPTION\n";
print join(".PP\n", map { roff($_) . "\n" } @before, @after);
print ".SH OPTIONS\n";
for my $option (@options) {
  my ($forms, $text) = @$option;
  my $shown = join(', ', map { my ($flag, $arg) = split(/ /, $_, 2);
                               "\\fB" . roff($flag) . "\\fR" . (defined $arg ? " \\fI" . roff($arg) . "\\fR" : '') }
                         split(/, /, $forms));
  print ".TP\n$shown\n", roff($text), "\n";
}
if (defined $exit) {
  $exit =~ s/^Exit status:\s*//;
  print ".SH \"EXIT STATUS\"\n", roff($exit), "\n";
}
for my $tail (@tails) {
  open(my $extra, '<', $tail) or die "cannot read $tail: $!\n";
  print while <$extra>;
}
close($out) or die "cannot write $page.new: $!\n";
rename("$page.new", $page) or die "cannot rename $page.new: $!\n";
