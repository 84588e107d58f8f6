#!/usr/bin/perl
# Holds the layout of src/ to its build: reads each library and program from the CMakeLists.txt
# under src/ and the arrows from their target_link_libraries lines, and fails when the arrows
# make a cycle, when a source file includes a header of a folder its library does not link
# (directly or through others), or when the graph in docs/architecture.md is not exactly these
# arrows. Run from the top of the tree: perl tools/depgraph.pl
use strict;
use warnings;

# Every file under `dir`, by plain directory reads (perl-base alone).
sub files_under {
    my ($dir) = @_;
    opendir my $dh, $dir or die "$dir: $!";
    my @out;
    for my $name (sort grep { !/^\./ } readdir $dh) {
        my $path = "$dir/$name";
        push @out, -d $path ? files_under($path) : $path;
    }
    return @out;
}

my (%folder_of, %libs_in, %links, @errors);
my @lists = grep { m{/CMakeLists\.txt$} } files_under('src');
for my $list (sort @lists) {
    (my $folder = $list) =~ s{^src/?|/?CMakeLists\.txt$}{}g;
    open my $in, '<', $list or die "$list: $!";
    my $text = do { local $/; <$in> };
    $text =~ s/#[^\n]*//g;
    while ($text =~ /\badd_(?:library|executable)\(\s*([\w-]+)/g) {
        $folder_of{$1} = $folder;
        push @{ $libs_in{$folder} }, $1;
    }
    while ($text =~ /\btarget_link_libraries\(\s*([\w-]+)([^)]*)\)/g) {
        my ($from, $rest) = ($1, $2);
        $links{$from}{$_} = 1 for grep { !/^(PUBLIC|PRIVATE|INTERFACE)$/ } split ' ', $rest;
    }
}
# Only arrows between our own targets.
for my $from (keys %links) {
    delete $links{$from}{$_} for grep { !exists $folder_of{$_} } keys %{ $links{$from} };
}

my %state;  # 1 on the path, 2 done
sub visit {
    my ($t, @path) = @_;
    return if ($state{$t} // 0) == 2;
    if (($state{$t} // 0) == 1) {
        push @errors, "cycle: " . join(' -> ', @path, $t);
        return;
    }
    $state{$t} = 1;
    visit($_, @path, $t) for sort keys %{ $links{$t} // {} };
    $state{$t} = 2;
}
visit($_) for sort keys %folder_of;

my %reach;
sub reach {
    my ($t) = @_;
    return $reach{$t} if $reach{$t};
    my %r = ($t => 1);
    $reach{$t} = \%r;
    for my $u (keys %{ $links{$t} // {} }) { $r{$_} = 1 for keys %{ reach($u) } }
    return \%r;
}

# The folder a path inside src/ belongs to: the deepest one that builds a target.
sub folder_for {
    my ($path) = @_;
    my @parts = split m{/}, $path;
    pop @parts;
    while (1) {
        my $f = join '/', @parts;
        return $f if $libs_in{$f};
        return undef unless @parts;
        pop @parts;
    }
}

my @sources = grep { /\.(h|cpp)$/ } files_under('src');
for my $file (sort @sources) {
    (my $rel = $file) =~ s{^src/}{};
    my $here = folder_for($rel) // next;
    my %mine;
    for my $lib (@{ $libs_in{$here} }) { $mine{$_} = 1 for keys %{ reach($lib) } }
    open my $in, '<', $file or die "$file: $!";
    while (my $line = <$in>) {
        next unless $line =~ /^\s*#\s*include\s+"([^"]+)"/;
        my $there = folder_for($1);
        next unless defined $there && $there ne $here && -f "src/$1";
        next if grep { $mine{$_} } @{ $libs_in{$there} };
        push @errors, "$file includes $1, but no library of src/$here links one of src/${there}'s";
    }
}

if (-f 'docs/architecture.md') {
    open my $in, '<', 'docs/architecture.md' or die;
    my $text = do { local $/; <$in> };
    my ($graph) = $text =~ /```mermaid\n(.*?)```/s;
    my (%drawn, %built);
    $drawn{"$1 -> $2"} = 1 while defined $graph && $graph =~ /^\s*([\w-]+)\s*-->\s*([\w-]+)\s*$/mg;
    for my $from (keys %links) { $built{"$from -> $_"} = 1 for keys %{ $links{$from} } }
    push @errors, "docs/architecture.md lacks the arrow $_" for sort grep { !$drawn{$_} } keys %built;
    push @errors, "docs/architecture.md draws $_, which the build does not link"
        for sort grep { !$built{$_} } keys %drawn;
}

if (@errors) {
    print STDERR "depgraph: $_\n" for @errors;
    exit 1;
}
print "depgraph: ", scalar(keys %folder_of), " targets, no cycle, includes follow the links\n";
