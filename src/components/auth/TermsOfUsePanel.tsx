import { termsOfUse, type TermsBlock } from "./terms-of-use";

function Block({ block }: { block: TermsBlock }) {
  switch (block.kind) {
    case "paragraph":
      return (
        <p>
          {block.lead && <strong>{block.lead}</strong>}
          {block.lead && " "}
          {block.text}
        </p>
      );
    case "clause":
      return (
        <p>
          <span className="font-semibold">{block.number}</span> {block.text}
        </p>
      );
    case "list":
      return (
        <ul className="list-disc space-y-1 pl-5">
          {block.items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      );
  }
}

/** The terms of use and the privacy policy, shown beside the sign-up form. */
export function TermsOfUsePanel() {
  return (
    <article id="terms-of-use-panel" className="space-y-10 bg-white px-8 py-10 text-sm leading-relaxed text-neutral-800">
      {termsOfUse.map((document) => (
        <section key={document.title} className="space-y-4">
          <h2 className="text-right text-base font-semibold text-neutral-950">{document.title}</h2>
          {document.intro.map((block, index) => (
            <Block key={index} block={block} />
          ))}
          {document.sections.map((section) => (
            <section key={section.title} className="space-y-2 pt-2">
              <h3 className="text-xs font-bold uppercase tracking-wide text-neutral-950">{section.title}</h3>
              {section.blocks.map((block, index) => (
                <Block key={index} block={block} />
              ))}
            </section>
          ))}
        </section>
      ))}
    </article>
  );
}
