// Front matter and appendices: the preface, the prerequisites appendix, the
// glossary appendix, a text about the project and the reading path. A model
// writes them (frontMatterWriter.ts); when it fails, the built-in front matter
// here, in the book's language, is assembled from the outline and the
// glossary, so a book always gets all five parts. The reader builds the same
// fallback for books without one, so this file stays free of the model code.
import type { BookGlossary, BookOutline } from '../api/types';
import { getLanguagePack, normalizeBookLanguage } from './languagePacks';

export interface FrontMatter {
  prefaceMd: string;
  prerequisitesAppendixMd: string;
  readingPath: string[];
  glossaryAppendixMd: string;
  aboutProjectMd: string;
}

interface PrerequisitesTexts {
  header: string;
  lead: (title: string) => string;
  techBackgroundHeader: string;
  techInvolved: (list: string) => string;
  defaultStack: string;
  howToReadHeader: string;
  depthHints: { beginner: string; maintainer: string; experienced: string };
  bulletInference: string;
  bulletSourceRef: string;
  bulletGlossary: string;
  footerNote: string;
  listDelimiter: string;
}

export const PREREQUISITES_TEXTS: Record<string, PrerequisitesTexts> = {
  'zh-CN': {
    header: '# 阅读前必读',
    lead: (title) => `本书解读 **${title}**。阅读正文前，建议先了解以下背景知识。`,
    techBackgroundHeader: '## 项目技术背景',
    techInvolved: (list) => `本项目主要涉及：${list}。`,
    defaultStack: '本项目涉及的技术栈',
    howToReadHeader: '## 如何阅读本书',
    depthHints: {
      beginner: '建议先通读本附录，再按目录顺序阅读各章。',
      maintainer: '若你已熟悉相关领域，可跳过已知小节，按需查阅。',
      experienced: '遇到正文中的陌生概念时，可先回到本附录查阅。',
    },
    bulletInference: '- **〔推断〕** 标记表示 AI 基于代码结构的推断，请结合源码判断',
    bulletSourceRef: '- 正文中的 **📎 源码引用** 可点击查看对应文件与行号',
    bulletGlossary: '- 术语表附录提供各术语的定义与通俗解释',
    footerNote: '> 提示：本附录由 Quorvelant 根据项目技术栈自动生成。重新生成全书时会结合各章内容进一步补充。',
    listDelimiter: '、',
  },
  'zh-TW': {
    header: '# 閱讀前必讀',
    lead: (title) => `本書解讀 **${title}**。閱讀正文前，建議先了解以下背景知識。`,
    techBackgroundHeader: '## 專案技術背景',
    techInvolved: (list) => `本專案主要涉及：${list}。`,
    defaultStack: '本專案涉及的技術棧',
    howToReadHeader: '## 如何閱讀本書',
    depthHints: {
      beginner: '建議先通讀本附錄，再按目錄順序閱讀各章。',
      maintainer: '若你已熟悉相關領域，可跳過已知小節，按需查閱。',
      experienced: '遇到正文中的陌生概念時，可先回到本附錄查閱。',
    },
    bulletInference: '- **〔推斷〕** 標記表示 AI 基於程式碼結構的推斷，請結合原始碼判斷',
    bulletSourceRef: '- 正文中的 **📎 原始碼引用** 可點擊查看對應檔案與行號',
    bulletGlossary: '- 術語表附錄提供各術語的定義與通俗解釋',
    footerNote: '> 提示：本附錄由 Quorvelant 根據專案技術棧自動產生。重新產生全書時會結合各章內容進一步補充。',
    listDelimiter: '、',
  },
  'ja-JP': {
    header: '# 読解前の前提知識と手引き',
    lead: (title) => `本書は **${title}** を詳しく解説します。本文に進む前に、以下の背景知識を押さえておくことをお勧めします。`,
    techBackgroundHeader: '## プロジェクトの技術的背景',
    techInvolved: (list) => `主な関連技術：${list}。`,
    defaultStack: 'このプロジェクトで使われている技術',
    howToReadHeader: '## 本書の読み方',
    depthHints: {
      beginner: 'まずこの付録に目を通してから、各章を順番に読むことをお勧めします。',
      maintainer: 'この分野に詳しい場合は、既知の節を飛ばして必要な箇所だけ参照してください。',
      experienced: '本文で見慣れない概念に出会ったら、この付録に戻って確認できます。',
    },
    bulletInference: '- **[INFERENCE]** はコード構造に基づく AI の推論を示します。ソースコードと照らし合わせて判断してください。',
    bulletSourceRef: '- 本文中の **📎 ソース参照** をクリックすると、該当ファイルと行番号を確認できます。',
    bulletGlossary: '- 用語集の付録に、各用語の定義とわかりやすい説明があります。',
    footerNote: '> 注記：この付録はプロジェクトの技術スタックをもとに Quorvelant が自動生成しました。全書を再生成すると、各章の内容を踏まえてさらに補足されます。',
    listDelimiter: '、',
  },
  'ko-KR': {
    header: '# 사전 지식 및 독서 안내',
    lead: (title) => `이 책은 **${title}**을(를) 깊이 있게 분석합니다. 본문에 들어가기 전에 다음 배경 지식을 먼저 익혀 두기를 권합니다.`,
    techBackgroundHeader: '## 프로젝트 기술 배경',
    techInvolved: (list) => `주요 관련 기술: ${list}.`,
    defaultStack: '이 프로젝트에서 사용하는 기술',
    howToReadHeader: '## 이 책을 읽는 방법',
    depthHints: {
      beginner: '이 부록을 먼저 꼼꼼히 읽은 뒤 각 장을 순서대로 읽기를 권합니다.',
      maintainer: '해당 분야에 익숙하다면 아는 절은 건너뛰고 필요한 부분만 찾아보십시오.',
      experienced: '본문에서 낯선 개념을 만나면 언제든 이 부록으로 돌아와 확인할 수 있습니다.',
    },
    bulletInference: '- **[INFERENCE]** 표시는 코드 구조에 기반한 AI의 추론입니다. 소스 코드와 함께 판단해 주십시오.',
    bulletSourceRef: '- 본문의 **📎 소스 참조**를 클릭하면 해당 파일과 줄 번호를 볼 수 있습니다.',
    bulletGlossary: '- 용어집 부록에서 주요 용어의 정의와 쉬운 설명을 제공합니다.',
    footerNote: '> 참고: 이 부록은 프로젝트의 기술 스택을 바탕으로 Quorvelant가 자동 생성했습니다. 책을 다시 생성하면 각 장의 내용을 반영해 더 보완됩니다.',
    listDelimiter: ', ',
  },
  'en-US': {
    header: '# Prerequisites & Reading Guide',
    lead: (title) =>
      `This monograph provides an in-depth analysis of **${title}**. Before diving into the main chapters, we recommend familiarizing yourself with the following background knowledge.`,
    techBackgroundHeader: '## Project Technical Background',
    techInvolved: (list) => `Key technologies involved: ${list}.`,
    defaultStack: 'the technologies used across this project',
    howToReadHeader: '## How to Read This Book',
    depthHints: {
      beginner: 'We suggest reviewing this appendix thoroughly before reading the chapters in order.',
      maintainer: 'If you are already familiar with the domain, feel free to skip known sections and consult topics as needed.',
      experienced: 'Whenever you encounter unfamiliar concepts in the text, you can refer back to this appendix.',
    },
    bulletInference:
      '- **[INFERENCE]** tags indicate architectural deductions by AI based on code structure; please verify with the source code.',
    bulletSourceRef: '- **📎 Source Code References** in the text are clickable to view corresponding files and line numbers.',
    bulletGlossary: '- The Glossary appendix provides definitions and intuitive explanations for key terms.',
    footerNote:
      "> Note: This appendix is automatically generated by Quorvelant based on the project's tech stack. Re-generating the book will further refine it with chapter details.",
    listDelimiter: ', ',
  },
  'de-DE': {
    header: '# Voraussetzungen & Leseanleitung',
    lead: (title) =>
      `Dieses Buch analysiert **${title}** im Detail. Bevor Sie mit den Kapiteln beginnen, empfehlen wir, sich mit dem folgenden Hintergrundwissen vertraut zu machen.`,
    techBackgroundHeader: '## Technischer Hintergrund des Projekts',
    techInvolved: (list) => `Wichtige beteiligte Technologien: ${list}.`,
    defaultStack: 'die in diesem Projekt verwendeten Technologien',
    howToReadHeader: '## Wie Sie dieses Buch lesen',
    depthHints: {
      beginner: 'Wir empfehlen, diesen Anhang gründlich zu lesen und die Kapitel dann der Reihe nach durchzugehen.',
      maintainer: 'Wenn Sie das Fachgebiet bereits kennen, überspringen Sie bekannte Abschnitte und schlagen Sie nur nach, was Sie brauchen.',
      experienced: 'Wenn Ihnen im Text ein unbekannter Begriff begegnet, können Sie jederzeit in diesem Anhang nachschlagen.',
    },
    bulletInference:
      '- **[INFERENCE]** kennzeichnet Schlussfolgerungen der KI aus der Codestruktur; bitte prüfen Sie sie anhand des Quellcodes.',
    bulletSourceRef: '- **📎 Quellcodeverweise** im Text lassen sich anklicken und zeigen die zugehörige Datei mit Zeilennummern.',
    bulletGlossary: '- Der Glossar-Anhang enthält Definitionen und verständliche Erklärungen der wichtigsten Begriffe.',
    footerNote:
      '> Hinweis: Dieser Anhang wurde von Quorvelant anhand des Technologie-Stacks des Projekts automatisch erstellt. Beim erneuten Erzeugen des Buches wird er mit den Kapitelinhalten weiter ergänzt.',
    listDelimiter: ', ',
  },
  'fr-FR': {
    header: '# Prérequis & Guide de lecture',
    lead: (title) =>
      `Cet ouvrage analyse en profondeur **${title}**. Avant d'aborder les chapitres, nous vous recommandons de vous familiariser avec les connaissances suivantes.`,
    techBackgroundHeader: '## Contexte technique du projet',
    techInvolved: (list) => `Principales technologies concernées : ${list}.`,
    defaultStack: 'les technologies utilisées dans ce projet',
    howToReadHeader: '## Comment lire ce livre',
    depthHints: {
      beginner: "Nous vous conseillons de lire attentivement cette annexe avant de parcourir les chapitres dans l'ordre.",
      maintainer: 'Si vous connaissez déjà le domaine, passez les sections connues et consultez les sujets selon vos besoins.',
      experienced: 'Lorsque vous rencontrez une notion inconnue dans le texte, vous pouvez revenir à cette annexe.',
    },
    bulletInference:
      "- Les marques **[INFERENCE]** signalent des déductions de l'IA fondées sur la structure du code ; vérifiez-les avec le code source.",
    bulletSourceRef: '- Les **📎 références au code source** du texte sont cliquables et affichent le fichier et les numéros de ligne.',
    bulletGlossary: "- L'annexe Glossaire donne la définition et une explication simple de chaque terme clé.",
    footerNote:
      '> Remarque : cette annexe est générée automatiquement par Quorvelant à partir de la pile technique du projet. Une nouvelle génération du livre la complétera avec le contenu des chapitres.',
    listDelimiter: ', ',
  },
  'es-ES': {
    header: '# Requisitos previos y guía de lectura',
    lead: (title) =>
      `Esta monografía analiza en profundidad **${title}**. Antes de entrar en los capítulos, le recomendamos familiarizarse con los siguientes conocimientos previos.`,
    techBackgroundHeader: '## Contexto técnico del proyecto',
    techInvolved: (list) => `Tecnologías principales: ${list}.`,
    defaultStack: 'las tecnologías utilizadas en este proyecto',
    howToReadHeader: '## Cómo leer este libro',
    depthHints: {
      beginner: 'Le sugerimos revisar a fondo este apéndice antes de leer los capítulos en orden.',
      maintainer: 'Si ya conoce el dominio, puede saltarse las secciones conocidas y consultar los temas según los necesite.',
      experienced: 'Cuando encuentre un concepto desconocido en el texto, puede volver a este apéndice.',
    },
    bulletInference:
      '- Las marcas **[INFERENCE]** indican deducciones de la IA basadas en la estructura del código; verifíquelas con el código fuente.',
    bulletSourceRef: '- Las **📎 referencias al código fuente** del texto se pueden pulsar para ver el archivo y los números de línea.',
    bulletGlossary: '- El apéndice de glosario ofrece definiciones y explicaciones sencillas de los términos clave.',
    footerNote:
      '> Nota: este apéndice lo genera automáticamente Quorvelant a partir de la pila tecnológica del proyecto. Al volver a generar el libro se completará con el contenido de los capítulos.',
    listDelimiter: ', ',
  },
  'pt-BR': {
    header: '# Pré-requisitos e Guia de Leitura',
    lead: (title) =>
      `Esta monografia analisa em profundidade **${title}**. Antes de começar os capítulos, recomendamos se familiarizar com os conhecimentos a seguir.`,
    techBackgroundHeader: '## Contexto técnico do projeto',
    techInvolved: (list) => `Principais tecnologias envolvidas: ${list}.`,
    defaultStack: 'as tecnologias usadas neste projeto',
    howToReadHeader: '## Como ler este livro',
    depthHints: {
      beginner: 'Sugerimos ler este apêndice com atenção antes de seguir os capítulos em ordem.',
      maintainer: 'Se você já conhece o domínio, pule as seções conhecidas e consulte os tópicos conforme precisar.',
      experienced: 'Sempre que encontrar um conceito desconhecido no texto, você pode voltar a este apêndice.',
    },
    bulletInference:
      '- As marcas **[INFERENCE]** indicam deduções da IA com base na estrutura do código; confira-as com o código-fonte.',
    bulletSourceRef: '- As **📎 referências ao código-fonte** no texto são clicáveis e mostram o arquivo e os números de linha.',
    bulletGlossary: '- O apêndice de glossário traz definições e explicações simples dos termos principais.',
    footerNote:
      '> Observação: este apêndice é gerado automaticamente pelo Quorvelant a partir da pilha tecnológica do projeto. Ao gerar o livro novamente, ele será complementado com o conteúdo dos capítulos.',
    listDelimiter: ', ',
  },
  'ru-RU': {
    header: '# Предварительные требования и руководство по чтению',
    lead: (title) =>
      `Эта монография подробно разбирает **${title}**. Прежде чем переходить к главам, рекомендуем познакомиться со следующими базовыми знаниями.`,
    techBackgroundHeader: '## Технический контекст проекта',
    techInvolved: (list) => `Основные технологии: ${list}.`,
    defaultStack: 'технологии, используемые в этом проекте',
    howToReadHeader: '## Как читать эту книгу',
    depthHints: {
      beginner: 'Советуем внимательно прочитать это приложение, а затем читать главы по порядку.',
      maintainer: 'Если вы уже знакомы с предметной областью, пропускайте известные разделы и обращайтесь к нужным темам.',
      experienced: 'Встретив в тексте незнакомое понятие, вы всегда можете вернуться к этому приложению.',
    },
    bulletInference:
      '- Пометки **[INFERENCE]** обозначают выводы ИИ на основе структуры кода; проверяйте их по исходному коду.',
    bulletSourceRef: '- **📎 Ссылки на исходный код** в тексте кликабельны и показывают файл и номера строк.',
    bulletGlossary: '- В приложении-глоссарии даны определения и простые объяснения ключевых терминов.',
    footerNote:
      '> Примечание: это приложение автоматически создано Quorvelant на основе технологического стека проекта. При повторном создании книги оно будет дополнено содержанием глав.',
    listDelimiter: ', ',
  },
};

interface GlossaryAppendixTexts {
  header: string;
  intro: string;
  definition: string;
  plainExplanation: string;
  aliasPrefix: string;
  firstAppear: (order: number | string, title: string) => string;
  coreRole: string;
  sourceSlices: string;
  deepDive: (order: number | string, title: string) => string;
  listDelimiter: string;
}

export const GLOSSARY_APPENDIX_TEXTS: Record<string, GlossaryAppendixTexts> = {
  'zh-CN': {
    header: '# 术语表',
    intro: '本书关键术语如下。每个术语包含**定义**（准确表述）和**通俗理解**（类比或例子），方便不同背景的读者快速上手。',
    definition: '**定义**',
    plainExplanation: '**通俗理解**',
    aliasPrefix: '别名：',
    firstAppear: (order, title) => `*首次出现：第 ${order} 章 ${title}*`,
    coreRole: '**核心定位与要点**',
    sourceSlices: '**涉及核心源码切片**',
    deepDive: (order, title) => `*详见专著深度解析：第 ${order} 章 ${title}*`,
    listDelimiter: '、',
  },
  'zh-TW': {
    header: '# 術語表',
    intro: '本書關鍵術語如下。每個術語包含**定義**（準確表述）和**通俗理解**（類比或例子），方便不同背景的讀者快速上手。',
    definition: '**定義**',
    plainExplanation: '**通俗理解**',
    aliasPrefix: '別名：',
    firstAppear: (order, title) => `*首次出現：第 ${order} 章 ${title}*`,
    coreRole: '**核心定位與要點**',
    sourceSlices: '**涉及核心原始碼切片**',
    deepDive: (order, title) => `*詳見專著深度解析：第 ${order} 章 ${title}*`,
    listDelimiter: '、',
  },
  'ja-JP': {
    header: '# 用語集',
    intro: '本書の主要な用語は以下のとおりです。各用語には**定義**（正確な説明）と**わかりやすい説明**（たとえや例）があり、さまざまな背景の読者がすぐに理解できるようにしています。',
    definition: '**定義**',
    plainExplanation: '**わかりやすい説明**',
    aliasPrefix: '別名：',
    firstAppear: (order, title) => `*初出：第 ${order} 章 ${title}*`,
    coreRole: '**中核となる役割と要点**',
    sourceSlices: '**関連する主要ソース**',
    deepDive: (order, title) => `*詳細解説：第 ${order} 章 ${title}*`,
    listDelimiter: '、',
  },
  'ko-KR': {
    header: '# 용어집',
    intro: '이 책의 핵심 용어는 다음과 같습니다. 각 용어에는 **정의**(정확한 설명)와 **쉬운 설명**(비유나 예시)이 있어 배경이 다른 독자도 빠르게 이해할 수 있습니다.',
    definition: '**정의**',
    plainExplanation: '**쉬운 설명**',
    aliasPrefix: '별칭: ',
    firstAppear: (order, title) => `*첫 등장: 제${order}장 ${title}*`,
    coreRole: '**핵심 역할과 요점**',
    sourceSlices: '**관련 핵심 소스**',
    deepDive: (order, title) => `*상세 해설: 제${order}장 ${title}*`,
    listDelimiter: ', ',
  },
  'en-US': {
    header: '# Glossary',
    intro:
      'Key terms used throughout this book are listed below. Each term includes a formal **definition** and an intuitive **plain explanation** to facilitate readers of different backgrounds.',
    definition: '**Definition**',
    plainExplanation: '**Plain Explanation**',
    aliasPrefix: 'Aliases: ',
    firstAppear: (order, title) => `*First appeared: Chapter ${order} ${title}*`,
    coreRole: '**Core Role & Key Takeaways**',
    sourceSlices: '**Key Source Slices Involved**',
    deepDive: (order, title) => `*See in-depth chapter analysis: Chapter ${order} ${title}*`,
    listDelimiter: ', ',
  },
  'de-DE': {
    header: '# Glossar',
    intro:
      'Die wichtigsten Begriffe dieses Buches sind unten aufgeführt. Jeder Begriff hat eine genaue **Definition** und eine **verständliche Erklärung**, damit Leser mit unterschiedlichem Hintergrund schnell einsteigen können.',
    definition: '**Definition**',
    plainExplanation: '**Verständliche Erklärung**',
    aliasPrefix: 'Synonyme: ',
    firstAppear: (order, title) => `*Erstes Auftreten: Kapitel ${order} ${title}*`,
    coreRole: '**Kernrolle und wichtigste Punkte**',
    sourceSlices: '**Beteiligte zentrale Quelltextausschnitte**',
    deepDive: (order, title) => `*Ausführliche Analyse: Kapitel ${order} ${title}*`,
    listDelimiter: ', ',
  },
  'fr-FR': {
    header: '# Glossaire',
    intro:
      'Les termes clés de ce livre sont présentés ci-dessous. Chacun comporte une **définition** précise et une **explication simple** pour faciliter la lecture quel que soit votre profil.',
    definition: '**Définition**',
    plainExplanation: '**Explication simple**',
    aliasPrefix: 'Alias : ',
    firstAppear: (order, title) => `*Première apparition : Chapitre ${order} ${title}*`,
    coreRole: '**Rôle central et points clés**',
    sourceSlices: '**Extraits de code source concernés**',
    deepDive: (order, title) => `*Analyse approfondie : Chapitre ${order} ${title}*`,
    listDelimiter: ', ',
  },
  'es-ES': {
    header: '# Glosario',
    intro:
      'A continuación se recogen los términos clave del libro. Cada uno incluye una **definición** precisa y una **explicación sencilla** para lectores de distintos perfiles.',
    definition: '**Definición**',
    plainExplanation: '**Explicación sencilla**',
    aliasPrefix: 'Alias: ',
    firstAppear: (order, title) => `*Primera aparición: Capítulo ${order} ${title}*`,
    coreRole: '**Función principal y puntos clave**',
    sourceSlices: '**Fragmentos de código fuente implicados**',
    deepDive: (order, title) => `*Análisis detallado: Capítulo ${order} ${title}*`,
    listDelimiter: ', ',
  },
  'pt-BR': {
    header: '# Glossário',
    intro:
      'Os termos principais do livro estão listados abaixo. Cada termo traz uma **definição** precisa e uma **explicação simples** para leitores de diferentes perfis.',
    definition: '**Definição**',
    plainExplanation: '**Explicação simples**',
    aliasPrefix: 'Sinônimos: ',
    firstAppear: (order, title) => `*Primeira aparição: Capítulo ${order} ${title}*`,
    coreRole: '**Papel central e pontos-chave**',
    sourceSlices: '**Trechos de código-fonte envolvidos**',
    deepDive: (order, title) => `*Análise detalhada no capítulo: Capítulo ${order} ${title}*`,
    listDelimiter: ', ',
  },
  'ru-RU': {
    header: '# Глоссарий',
    intro:
      'Ниже перечислены ключевые термины книги. У каждого есть точное **определение** и **простое объяснение**, чтобы читателям с разной подготовкой было легче разобраться.',
    definition: '**Определение**',
    plainExplanation: '**Простое объяснение**',
    aliasPrefix: 'Синонимы: ',
    firstAppear: (order, title) => `*Впервые встречается: Глава ${order} ${title}*`,
    coreRole: '**Основная роль и ключевые моменты**',
    sourceSlices: '**Задействованные фрагменты исходного кода**',
    deepDive: (order, title) => `*Подробный анализ: Глава ${order} ${title}*`,
    listDelimiter: ', ',
  },
};

const BEGINNER_PROFILES = new Set(['beginner', '小白', '初心者', '초보자']);
const MAINTAINER_PROFILES = new Set(['maintainer', '维护者', '維護者', 'メンテナー', '관리자']);

export function buildPrerequisitesAppendix(
  outline: BookOutline,
  techStack: readonly string[],
  readerProfile: string,
  bookLanguage: string,
): string {
  const texts = PREREQUISITES_TEXTS[normalizeBookLanguage(bookLanguage)] ?? PREREQUISITES_TEXTS['en-US'];
  const technologies = techStack.length > 0 ? techStack.join(texts.listDelimiter) : texts.defaultStack;
  const hint = BEGINNER_PROFILES.has(readerProfile)
    ? texts.depthHints.beginner
    : MAINTAINER_PROFILES.has(readerProfile)
      ? texts.depthHints.maintainer
      : texts.depthHints.experienced;
  return [
    texts.header,
    '',
    texts.lead(outline.bookTitle),
    '',
    texts.techBackgroundHeader,
    '',
    texts.techInvolved(technologies),
    '',
    outline.summary,
    '',
    texts.howToReadHeader,
    '',
    hint,
    '',
    texts.bulletInference,
    texts.bulletSourceRef,
    texts.bulletGlossary,
    '',
    texts.footerNote,
  ].join('\n');
}

export function buildGlossaryAppendix(glossary: BookGlossary | null | undefined, outline: BookOutline, bookLanguage: string): string {
  const texts = GLOSSARY_APPENDIX_TEXTS[normalizeBookLanguage(bookLanguage)] ?? GLOSSARY_APPENDIX_TEXTS['en-US'];
  const chapters = outline.chapters ?? [];
  const terms = glossary?.terms ?? [];
  const blocks: string[][] = [];
  if (terms.length > 0) {
    for (const term of terms) {
      const lines = [`### ${term.term}`];
      const aliases = Array.isArray(term.aliases) ? (term.aliases as unknown[]).map(String) : [];
      if (aliases.length > 0) lines.push('', `*${texts.aliasPrefix}${aliases.join(texts.listDelimiter)}*`);
      lines.push('', texts.definition, '', term.definition);
      const plain = (term.plainExplanation ?? '').trim();
      if (plain) lines.push('', texts.plainExplanation, '', plain);
      const first = chapters.find((chapter) => chapter.id === term.firstChapterId);
      if (first) lines.push('', texts.firstAppear(first.order, first.title));
      blocks.push(lines);
    }
  } else {
    for (const chapter of chapters) {
      const head = chapter.title.split(/[:：]/)[0].trim() || chapter.title;
      const lines = [`### ${head}`, '', texts.coreRole, '', chapter.summary];
      if ((chapter.keyFiles ?? []).length > 0) {
        lines.push('', texts.sourceSlices, '', ...chapter.keyFiles.map((file) => `- \`${file}\``));
      }
      lines.push('', texts.deepDive(chapter.order, chapter.title));
      blocks.push(lines);
    }
  }
  const lines = [texts.header, '', texts.intro];
  blocks.forEach((block, i) => {
    lines.push(...(i === 0 ? [''] : ['', '---', '']), ...block);
  });
  return lines.join('\n');
}

export function buildFallbackFrontMatter(
  outline: BookOutline,
  glossary: BookGlossary | null | undefined,
  projectName: string,
  options: { techStack?: string[]; readerProfile?: string; bookLanguage?: string } = {},
): FrontMatter {
  const readerProfile = options.readerProfile || 'experienced';
  const bookLanguage = options.bookLanguage || 'zh-CN';
  const pack = getLanguagePack(bookLanguage);
  return {
    prefaceMd: [
      pack.prefaceDisclaimer,
      '',
      `# ${outline.bookTitle}`,
      '',
      outline.summary,
      '',
      pack.howToUseHeader,
      '',
      pack.howToUseContent,
    ].join('\n'),
    prerequisitesAppendixMd: buildPrerequisitesAppendix(outline, options.techStack ?? [], readerProfile, bookLanguage),
    readingPath: (outline.chapters ?? []).map((chapter) => chapter.id),
    glossaryAppendixMd: buildGlossaryAppendix(glossary, outline, bookLanguage),
    aboutProjectMd: `${pack.aboutProjectHeader(projectName)}\n\n${projectName}: ${(outline.summary ?? '').slice(0, 180)}`,
  };
}
