#!/usr/bin/env python3
"""Validates qelmtool's JSON results against the schemas of docs/schemas.

    validate_json.py SCHEMA_DIR [SCHEMA_NAME=DOCUMENT ...]

Every schema file is first checked as a schema itself (JSON Schema 2020-12), then each document
against the schema named for it, with the references between the schema files resolved among
them. Prints one line per error and exits 1 when there is any, 0 otherwise.
"""
import json
import pathlib
import sys
import warnings

import jsonschema


def load_schemas(folder):
    schemas = {}
    for path in sorted(folder.glob("*.schema.json")):
        with open(path, encoding="utf-8") as f:
            schemas[path.name] = json.load(f)
    return schemas


def validator(folder, schemas, name):
    base = folder.resolve().as_uri() + "/"
    cls = jsonschema.Draft202012Validator
    try:
        # jsonschema 4.18 and later resolve references through a registry.
        from referencing import Registry, Resource
        from referencing.jsonschema import DRAFT202012
        registry = Registry().with_resources(
            (base + n, Resource.from_contents(s, default_specification=DRAFT202012))
            for n, s in schemas.items())
        return cls({"$ref": base + name}, registry=registry)
    except ImportError:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            resolver = jsonschema.RefResolver(
                base_uri=base + name, referrer=schemas[name],
                store={base + n: s for n, s in schemas.items()})
            return cls(schemas[name], resolver=resolver)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = pathlib.Path(argv[1])
    schemas = load_schemas(folder)
    errors = []
    for name, schema in schemas.items():
        try:
            jsonschema.Draft202012Validator.check_schema(schema)
        except jsonschema.SchemaError as e:
            errors.append(f"{name}: not a valid schema: {e.message}")
    for pair in argv[2:]:
        name, _, document = pair.partition("=")
        if name not in schemas:
            errors.append(f"{document}: no schema {name} in {folder}")
            continue
        try:
            with open(document, encoding="utf-8") as f:
                instance = json.load(f)
        except (OSError, ValueError) as e:
            errors.append(f"{document}: not JSON: {e}")
            continue
        for e in validator(folder, schemas, name).iter_errors(instance):
            where = "/".join(str(p) for p in e.absolute_path) or "(top)"
            errors.append(f"{document}: {where}: {e.message}")
    for line in errors:
        print(line)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
