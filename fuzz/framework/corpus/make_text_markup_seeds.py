#!/usr/bin/env python3
# Writes the seeds of TextMarkupFuzz: styled texts as the interface writes
# them, and the mark-up cut off or malformed. The first byte of each seed is
# the wrap width (0: none).
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'TextMarkupFuzz')

seeds = {
    'styles': (0, '[b]Bold[/b] plain [i]it[u]al[/u][/i] [m][l][n][k][t]all[/t][/k][/n][/l][/m]'),
    'colours': (0, '[c:ff0000]red[c:80ff0000]half[/c][C:00f00000]token[/c][/c]'),
    'sizes': (0, '[b][*1.2]Time[/*][/b] in[d1] milliseconds [=20]fixed[/=]'),
    'icon_line': (0, "[*1.4]['info'] [b]%s[/b][/*]\n%s ['warn':2]"),
    'tabs': (0, '\n[b]Author:[/b]               [d1]Me\n[b]Date:[/b] [t1]Today[d9:40]'),
    'wrapped': (100, 'lorem ipsum dolor sit amet consectetuerexcessivelylong ad elit'),
    'family': (60, '[f:Xolonium]Vaxo[/f] [f:Roboto]text[/f]'),
    'embeds': (0, 'a[0x1]b[ui1]c[uc1]d[0xdeadbeef]'),
    'cut_off': (0, '][c:12'),
    'cut_size': (0, ']x[*'),
    'bad_hex': (0, '[c:zzzzzz]x[c:ff00001]'),
    'huge': (0, '[*1000]W[=5000]W[*nan]x[*-2]y[*inf]z'),
    'escaped': (0, '[\u2060b]x[\u2060/b]'),
    'breaks': (40, 'a\r\n\n\rb \n  c'),
}

os.makedirs(here, exist_ok=True)
for name, (wrap, text) in seeds.items():
    with open(os.path.join(here, name + '.txt'), 'wb') as f:
        f.write(bytes([wrap]) + text.encode('utf-8'))
