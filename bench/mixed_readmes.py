#!/usr/bin/env python3
"""Writes a markdown document of README files one after another, as a project
of many packages has them: prose with links, emphasis and inline code, lists,
tables, fenced code in several languages and a mermaid diagram each. The
same arguments give the same bytes.

mixed_readmes.py OUT [BYTES]   (default 1 MiB; the last README may run past it)"""
import random
import sys

WORDS = ("agent build cache client config daemon deploy event file graph host index job key layer "
         "log merge node queue record release route schema server shell stream task token tree "
         "update watcher worker").split()
LANGS = ("fast tiny safe typed portable incremental").split()


def sentence(rng, n=None):
    n = n or rng.randint(8, 18)
    words = [rng.choice(WORDS) for _ in range(n)]
    out = []
    for i, w in enumerate(words):
        r = rng.random()
        if r < 0.06:
            w = f"`{w}_{rng.choice(WORDS)}`"
        elif r < 0.10:
            w = f"**{w}**"
        elif r < 0.13:
            w = f"*{w}*"
        elif r < 0.15:
            w = f"[{w}](https://example.org/{rng.choice(WORDS)}/{rng.choice(WORDS)}.html)"
        out.append(w)
    text = " ".join(out)
    return text[0].upper() + text[1:] + "."


def paragraph(rng, lines=None):
    return "\n".join(sentence(rng) for _ in range(lines or rng.randint(2, 5)))


def table(rng, name):
    cols = rng.choice([("Option", "Default", "Meaning"), ("Command", "Alias", "Since", "What it does"),
                       ("Field", "Type", "Description")])
    aligns = [rng.choice([":---", ":---:", "---:", "---"]) for _ in cols]
    rows = ["| " + " | ".join(cols) + " |", "|" + "|".join(aligns) + "|"]
    for i in range(rng.randint(4, 9)):
        cells = [f"`--{rng.choice(WORDS)}-{i}`", str(rng.randint(0, 64))]
        cells += [sentence(rng, rng.randint(2, 9)).rstrip(".") for _ in cols[2:]]
        rows.append("| " + " | ".join(cells[:len(cols)]) + " |")
    return "\n".join(rows)


def code_rust(rng, name):
    w = rng.choice(WORDS)
    return f"""```rust
use {name}::{{Client, Config}};

/// Opens a {w} and sends every record it reads.
fn main() -> Result<(), Box<dyn std::error::Error>> {{
    let config = Config::from_env()?.with_{w}("{w}-{rng.randint(1, 99)}");
    let mut client = Client::connect(&config)?;
    for (i, record) in client.records().enumerate() {{
        if i % {rng.randint(2, 9)} == 0 {{
            println!("{{}}: {{:?}}", i, record?);
        }}
    }}
    Ok(())
}}
```"""


def code_python(rng, name):
    w = rng.choice(WORDS)
    return f'''```python
import asyncio
from {name} import Client


async def main(hosts: list[str], retries: int = {rng.randint(1, 5)}) -> None:
    """Pushes the {w} to every host, {rng.randint(2, 8)} at a time."""
    async with Client(timeout=3.5) as client:
        for host in hosts:
            result = await client.push("{w}", host=host, retries=retries)
            print(f"{{host}}: {{result.status!r}}")  # {sentence(rng, 4)}

asyncio.run(main(["alpha", "beta"]))
```'''


def code_js(rng, name):
    w = rng.choice(WORDS)
    return f"""```js
import {{ createClient }} from "{name}";

const client = createClient({{ retries: {rng.randint(1, 9)}, {w}: true }});
// {sentence(rng, 6)}
export async function sync(items) {{
  const done = await Promise.all(items.map((item) => client.send(`{w}/${{item.id}}`, item)));
  return done.filter(Boolean).length;
}}
```"""


def code_go(rng, name):
    w = rng.choice(WORDS)
    return f"""```go
package main

import (
\t"fmt"
\t"log"

\t"example.org/{name}"
)

func main() {{
\tc, err := {name}.Dial("localhost:{rng.randint(1024, 65535)}")
\tif err != nil {{
\t\tlog.Fatal(err)
\t}}
\tdefer c.Close()
\tfmt.Println(c.{w.capitalize()}({rng.randint(1, 100)}))
}}
```"""


def code_c(rng, name):
    w = rng.choice(WORDS)
    return f"""```c
#include <stdio.h>
#include "{name}.h"

int main(int argc, char **argv) {{
    struct {name}_{w} *h = {name}_open(argc > 1 ? argv[1] : "{w}.db", {rng.randint(0, 7)});
    if (h == NULL) {{
        fprintf(stderr, "cannot open %s\\n", argv[1]);
        return 1;
    }}
    {name}_close(h); /* {sentence(rng, 5)} */
    return 0;
}}
```"""


def code_json(rng, name):
    return f"""```json
{{
  "name": "{name}",
  "version": "{rng.randint(0, 9)}.{rng.randint(0, 30)}.{rng.randint(0, 9)}",
  "{rng.choice(WORDS)}": {{ "enabled": true, "limit": {rng.randint(1, 5000)}, "hosts": ["a", "b", null] }},
  "tags": ["{rng.choice(WORDS)}", "{rng.choice(WORDS)}"]
}}
```"""


def code_yaml(rng, name):
    return f"""```yaml
# {sentence(rng, 5)}
{name}:
  {rng.choice(WORDS)}: {rng.randint(1, 99)}
  hosts:
    - alpha.example.org
    - beta.example.org
  retry: {{ attempts: {rng.randint(1, 9)}, backoff: 2.5s }}
```"""


def code_sh(rng, name):
    w = rng.choice(WORDS)
    return f"""```sh
$ cargo install {name} --version ^{rng.randint(0, 3)}.{rng.randint(0, 20)}
$ {name} init --{w} ./data && {name} run --jobs {rng.randint(1, 16)} 2>&1 | tee {w}.log
export {name.upper()}_HOME="$HOME/.{name}"  # {sentence(rng, 4)}
```"""


def code_toml(rng, name):
    return f"""```toml
[dependencies]
{name} = {{ version = "{rng.randint(0, 3)}.{rng.randint(0, 20)}", features = ["{rng.choice(WORDS)}"] }}
serde = "1"

[profile.release]
lto = true
```"""


CODE = [code_rust, code_python, code_js, code_go, code_c, code_json, code_yaml, code_sh, code_toml]


def mermaid(rng):
    a, b, c, d = (rng.choice(WORDS).capitalize() for _ in range(4))
    if rng.random() < 0.5:
        return f"""```mermaid
graph TD
  A[{a}] --> B[{b}]
  B --> C{{{c}?}}
  C -->|yes| D[{d}]
  C -->|no| A
```"""
    return f"""```mermaid
sequenceDiagram
  participant {a}
  participant {b}
  {a}->>{b}: {rng.choice(WORDS)}
  {b}-->>{a}: {rng.choice(WORDS)}
```"""


def readme(rng, n):
    name = f"{rng.choice(WORDS)}{rng.choice(WORDS)}{n}"
    parts = [f"# {name}", "", f"A {rng.choice(LANGS)} {rng.choice(WORDS)} library. " + paragraph(rng), ""]
    parts += [f"[![build](https://ci.example.org/{name}/badge.svg)](https://ci.example.org/{name})", ""]
    parts += ["> [!NOTE]", "> " + sentence(rng), ""]
    parts += ["## Install", "", code_sh(rng, name), ""]
    parts += ["## Features", ""]
    for _ in range(rng.randint(3, 7)):
        parts.append(f"- {sentence(rng, rng.randint(4, 12))}")
        if rng.random() < 0.3:
            parts.append(f"  - {sentence(rng, 5)}")
    parts += ["", "## Usage", "", paragraph(rng), ""]
    for fn in rng.sample(CODE, 3):
        parts += [fn(rng, name), "", paragraph(rng, 2), ""]
    parts += ["## Configuration", "", table(rng, name), "", paragraph(rng), ""]
    parts += ["## Architecture", "", mermaid(rng), ""]
    parts += ["### Steps", ""]
    for i in range(rng.randint(3, 6)):
        parts.append(f"{i + 1}. {sentence(rng, rng.randint(5, 10))}")
    parts += ["", "## License", "", f"MIT or Apache-2.0, at your option. See [LICENSE](LICENSE).", "", ""]
    return "\n".join(parts)


def main():
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 1 << 20
    rng = random.Random(28)
    doc, n = [], 0
    total = 0
    while total < size:
        piece = readme(rng, n)
        doc.append(piece)
        total += len(piece.encode())
        n += 1
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(doc))


main()
