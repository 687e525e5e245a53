#!/usr/bin/perl
# The yardstick of the output bench: a plain script doing the same work on the same lines. It reads
# a helper's output from standard input, splits it into lines, passes each line through the same ten
# scrubbing rules in the same order, and appends it with a timestamp to a log file, as the app does.
# Prints lines per second from its first line to its last.
#
#     CorvaluneEngine --port P | perl anchor.pl LINES LOGFILE
use strict;
use warnings;
use utf8;
use Time::HiRes qw(time);
use POSIX qw(strftime);

my ($expected, $logPath) = @ARGV;
# Decoded and written as UTF-8 without per-character checks: the cheapest honest way in Perl.
binmode STDIN, ':utf8';
open my $log, '>>:utf8', $logPath or die "cannot open $logPath: $!";

my $token = '<redacted-token>';
my $path = '<redacted-path>';
my @rules = (
    [ qr/(Bearer|(?i:bearer)(?=\s+[A-Za-z0-9._~+\/\-]*(?:[0-9_~+\/A-Z]|[.\-][A-Za-z0-9_~+\/])|\s+[A-Za-z0-9._~+\/\-]{16}))\s+[A-Za-z0-9._~+\/\-]+=*/u, sub { "$1 $token" } ],
    [ qr/eyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+/u, sub { $token } ],
    [ qr/\b(?:[a-f0-9]{32,}|[A-F0-9]{32,})\b/u, sub { $token } ],
    [ qr/(?i)\b((?:proxy-)?authorization\s*+[:=]\s*+)(?!Bearer <redacted-token>)[^\r\n]+/u, sub { "$1$token" } ],
    [ qr/(?i)\b(access_token|refresh_token|client_secret)=[^&\s#]+/u, sub { "$1=$token" } ],
    [ qr/[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}/u, sub { '<redacted-email>' } ],
    [ qr/~\/[^\r\n]+/u, sub { $path } ],
    [ qr/\/(?:Users|Volumes|private|tmp|var|Applications)\/[^\r\n]+/u, sub { $path } ],
    [ qr/\/(?:home|media|mnt|run\/media)\/[^\r\n]+/u, sub { $path } ],
    [ qr/\/[A-Za-z0-9._\-]+(?:\/[^\s]+)+(?:(?:\h+[^\s\/]++(?!\/))*+\h+\S*\/\S*)*/u, sub { $path } ],
);

my ($first, $count) = (undef, 0);
# One timestamp text per second, as the app writes one per chunk.
my ($second, $stamp) = (-1, '');
while (my $line = <STDIN>) {
    $first //= time;
    $line =~ s/\s+\z//;
    $line =~ s/^\s+//;
    next if $line eq '';
    for my $rule (@rules) {
        my ($re, $with) = @$rule;
        $line =~ s/$re/$with->()/ge;
    }
    my $now = int(time);
    ($second, $stamp) = ($now, strftime('%Y-%m-%dT%H:%M:%SZ', gmtime($now))) if $now != $second;
    print {$log} '[', $stamp, '] ', $line, "\n";
    last if ++$count >= $expected;
}
close $log;
my $seconds = time - $first;
printf "anchor: %d lines in %.3f s = %.0f lines/s\n", $count, $seconds, $count / $seconds;
